// The spoken lap times of one window: the queue of what waits to be said,
// fed by the poll tick, emptied one utterance at a time as the speaker
// finishes. Handing over never waits for the speaker.
#pragma once

#include "speech/AnswerWaits.h"
#include "timing/speech_queue.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace speech {

class Speaker;

class SpeechOutput : public QObject {
    Q_OBJECT
public:
    using StatusLine = std::function<void(const QString&)>;

    // Starts the speaker; its answer becomes one line of the status log.
    SpeechOutput(std::unique_ptr<Speaker> speaker, StatusLine statusLine, AnswerWaits waits = {});
    ~SpeechOutput() override;

    void lap(int car, const QString& words);
    void link(const QString& words);
    // News of the race: before laps, never too old.
    void race(const QString& words);

private:
    enum class State { Starting, Idle, Speaking, Off };

    void sayNext();
    void silence(const QString& line);
    timing::SpeechQueue::Millis now() const { return clock_.elapsed(); }

    std::unique_ptr<Speaker> speaker_;
    StatusLine statusLine_;
    timing::SpeechQueue queue_;
    QElapsedTimer clock_;
    // An engine that does not answer a start or a text in time is stuck:
    // one line, then silence, as for an engine that says it failed.
    QTimer noAnswer_;
    AnswerWaits waits_;
    State state_ = State::Starting;
};

} // namespace speech
