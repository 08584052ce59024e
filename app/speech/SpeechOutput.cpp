/*
 * Drives the speaker through four states: Starting until it is ready, then Idle and Speaking in
 * turn, and Off for good after a failure or a missed answer. Laps, link words and race news enter
 * the queue in any state but Off, and sayNext takes out one text when the state is Idle. One
 * single-shot timer guards both the start and each text.
 */
#include "speech/SpeechOutput.h"

#include "speech/Speaker.h"

namespace speech {

SpeechOutput::SpeechOutput(std::unique_ptr<Speaker> speaker, StatusLine statusLine,
                           AnswerWaits waits)
    : speaker_(std::move(speaker)), statusLine_(std::move(statusLine)), waits_(waits) {
    clock_.start();
    noAnswer_.setSingleShot(true);
    connect(&noAnswer_, &QTimer::timeout, this, [this] {
        silence(state_ == State::Starting
                    ? QStringLiteral("Sprachausgabe: nicht verfügbar (keine Antwort)")
                    : QStringLiteral("Sprachausgabe: ausgefallen (keine Antwort)"));
    });
    connect(speaker_.get(), &Speaker::ready, this, [this](const QString& engineAndVoice) {
        if (state_ != State::Starting)
            return;
        noAnswer_.stop();
        statusLine_(QStringLiteral("Sprachausgabe: ") + engineAndVoice);
        state_ = State::Idle;
        sayNext();
    });
    connect(speaker_.get(), &Speaker::unavailable, this, [this](const QString& reason) {
        if (state_ == State::Starting)
            silence(QStringLiteral("Sprachausgabe: nicht verfügbar (") + reason + u')');
    });
    connect(speaker_.get(), &Speaker::spoken, this, [this] {
        // A late answer, after a timeout has led to Off, must not bring the output back to Idle.
        if (state_ != State::Speaking)
            return;
        noAnswer_.stop();
        state_ = State::Idle;
        sayNext();
    });
    connect(speaker_.get(), &Speaker::failed, this, [this](const QString& reason) {
        silence(QStringLiteral("Sprachausgabe: ausgefallen (") + reason + u')');
    });
    // The connections and the timer come before the start, because a speaker may answer from
    // inside it: its ready must be heard, and must stop a timer that already runs.
    noAnswer_.start(waits_.start);
    speaker_->start();
}

SpeechOutput::~SpeechOutput() = default;

void SpeechOutput::lap(int car, const QString& words) {
    if (state_ == State::Off)
        return;
    queue_.lap(car, words.toStdString(), now());
    sayNext();
}

void SpeechOutput::link(const QString& words) {
    if (state_ == State::Off)
        return;
    queue_.link(words.toStdString(), now());
    sayNext();
}

void SpeechOutput::race(const QString& words) {
    if (state_ == State::Off)
        return;
    queue_.race(words.toStdString());
    sayNext();
}

void SpeechOutput::sayNext() {
    if (state_ != State::Idle)
        return;
    const auto words = queue_.next(now());
    if (!words)
        return;
    // Set before say, so that a speaker answering within the call finds Speaking and its spoken is
    // not ignored.
    state_ = State::Speaking;
    noAnswer_.start(waits_.say);
    speaker_->say(QString::fromStdString(*words));
}

void SpeechOutput::silence(const QString& line) {
    // Only the first failure is worth a line; the rest of the evening is quiet.
    if (state_ == State::Off)
        return;
    state_ = State::Off;
    noAnswer_.stop();
    queue_.clear();
    statusLine_(line);
}

} // namespace speech
