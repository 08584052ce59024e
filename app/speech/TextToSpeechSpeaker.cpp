/*
 * Speaks through Qt TextToSpeech on a worker thread. The speaker posts start and say to an Engine
 * that lives on that thread, and the Engine's signals come back as the speaker's own, queued
 * because the threads differ. The Engine answers a start with ready or unavailable, and derives
 * spoken and failed from the library's state changes. A text handed over before start is dropped.
 */
#include "speech/TextToSpeechSpeaker.h"

#include <QLocale>
#include <QTextToSpeech>
#include <QVoice>

namespace speech {

// The engine itself, on the speaker's thread: everything of the speech
// library is created, used and destroyed there.
class Engine : public QObject {
    Q_OBJECT
public:
    explicit Engine(EngineChoice choice) : choice_(std::move(choice)) {}

    void start() {
        if (QTextToSpeech::availableEngines().isEmpty()) {
            emit unavailable(QStringLiteral("kein Sprachmodul installiert"));
            return;
        }
        tts_ = new QTextToSpeech(this);
        if (tts_->state() == QTextToSpeech::Error) {
            emit unavailable(reasonOf(tts_->errorString()));
            return;
        }
        const std::optional<QLocale> named = namedLocale(choice_.locale);
        // The C locale only fills in for an unknown name; the test of named below refuses it
        // before it is set.
        const QLocale locale = named.value_or(QLocale::c());
        if (!named || !tts_->availableLocales().contains(locale)) {
            emit unavailable(QStringLiteral("keine Stimme für ") +
                             QString::fromStdString(choice_.locale));
            return;
        }
        tts_->setLocale(locale);
        chooseVoice();
        if (choice_.rate)
            tts_->setRate(*choice_.rate);
        // Connected after the setup, so that state signals emitted while locale, voice and rate
        // are set do not reach the handler.
        connect(tts_, &QTextToSpeech::stateChanged, this, &Engine::stateChanged);
        emit ready(tts_->engine() + QStringLiteral(", ") + tts_->voice().name());
    }

    void say(const QString& words) {
        if (!tts_)
            return;
        speaking_ = true;
        tts_->say(words);
    }

signals:
    void ready(const QString& engineAndVoice);
    void unavailable(const QString& reason);
    void spoken();
    void failed(const QString& reason);

private:
    // A named voice that the engine does not have leaves the locale's
    // default; the status line names the voice that speaks.
    void chooseVoice() {
        if (choice_.voice.empty())
            return;
        const QString wanted = QString::fromStdString(choice_.voice);
        for (const QVoice& voice : tts_->availableVoices())
            if (voice.name().compare(wanted, Qt::CaseInsensitive) == 0) {
                tts_->setVoice(voice);
                return;
            }
    }

    void stateChanged(QTextToSpeech::State state) {
        if (state == QTextToSpeech::Error) {
            speaking_ = false;
            emit failed(reasonOf(tts_->errorString()));
        } else if (state == QTextToSpeech::Ready && speaking_) {
            // Only a Ready that follows a say counts; clearing the flag keeps a second Ready from
            // answering the same text twice.
            speaking_ = false;
            emit spoken();
        }
    }

    static QString reasonOf(const QString& errorString) {
        return errorString.isEmpty() ? QStringLiteral("Fehler des Sprachmoduls") : errorString;
    }

    EngineChoice choice_;
    QTextToSpeech* tts_ = nullptr;
    bool speaking_ = false;
};

std::optional<QLocale> namedLocale(const std::string& name) {
    const QLocale locale(QString::fromStdString(name));
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return std::nullopt;
    return locale;
}

// The thread gets no parent: as a child it would be deleted with the speaker, even where the
// destructor leaves it running.
TextToSpeechSpeaker::TextToSpeechSpeaker(EngineChoice choice)
    : choice_(std::move(choice)), thread_(new QThread) {}

TextToSpeechSpeaker::~TextToSpeechSpeaker() {
    // quit takes effect only once the engine's current call returns to the event loop, hence the
    // wait limited to 2 seconds. A thread that was never started passes it at once.
    thread_->quit();
    if (thread_->wait(QDeadlineTimer(2000))) {
        delete thread_;
        return;
    }
    // An engine stuck in a call to its server cannot be waited for, and a
    // running QThread must not be destroyed: it is left to the process's end,
    // which follows the window's close.
    qWarning("speech engine did not stop; left running");
}

void TextToSpeechSpeaker::start() {
    if (engine_)
        return;
    engine_ = new Engine(choice_);
    engine_->moveToThread(thread_);
    // Qt still carries out this deletion as the thread finishes, so the engine and its child tts_
    // are destroyed on the worker.
    connect(thread_, &QThread::finished, engine_, &QObject::deleteLater);
    connect(engine_, &Engine::ready, this, &Speaker::ready);
    connect(engine_, &Engine::unavailable, this, &Speaker::unavailable);
    connect(engine_, &Engine::spoken, this, &Speaker::spoken);
    connect(engine_, &Engine::failed, this, &Speaker::failed);
    thread_->setObjectName(QStringLiteral("speech"));
    thread_->start();
    // Posted, since a direct call would run on the caller's thread and hold it up while the engine
    // is created.
    QMetaObject::invokeMethod(engine_, &Engine::start, Qt::QueuedConnection);
}

// The posted call keeps its own copy of the words, as it runs after this returns. Posted calls
// keep their order, so a text is handled after start.
void TextToSpeechSpeaker::say(const QString& words) {
    if (engine_)
        QMetaObject::invokeMethod(
            engine_, [engine = engine_, words] { engine->say(words); }, Qt::QueuedConnection);
}

} // namespace speech

#include "TextToSpeechSpeaker.moc"
