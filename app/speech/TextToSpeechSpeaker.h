// The speaker of the running program: Qt TextToSpeech with the system's
// engine (speech-dispatcher on Debian), on a thread of its own.
#pragma once

#include "speech/Speaker.h"

#include <QLocale>
#include <QThread>

#include <memory>
#include <optional>
#include <string>

namespace speech {

class Engine;

struct EngineChoice {
    std::string locale = "de_DE";
    std::string voice;          // empty: the engine's default for the locale
    std::optional<double> rate; // none: the engine's default
};

// The locale a choice names, or none when the name is no language Qt
// knows: Qt takes the C locale for it, for which an engine may well have
// voices of any language.
std::optional<QLocale> namedLocale(const std::string& name);

class TextToSpeechSpeaker : public Speaker {
    Q_OBJECT
public:
    // Creates nothing of the speech library yet: that waits for start().
    explicit TextToSpeechSpeaker(EngineChoice choice);
    ~TextToSpeechSpeaker() override;

    void start() override;
    void say(const QString& words) override;

private:
    EngineChoice choice_;
    // Connecting to speech-dispatcher spawns it and takes seconds, and every
    // text handed to it is a round trip on its socket; on this thread neither
    // can hold the window up.
    // Owned, but let go at close if the engine does not stop (see there).
    QThread* thread_;
    Engine* engine_ = nullptr; // lives on thread_, deleted when it ends
};

} // namespace speech
