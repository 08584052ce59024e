/*
 * Builds the spoken output from the inside out: a speaker, the output that owns it, then the view
 * that owns the output and is returned.
 */
#include "speech/SpeechFactory.h"

#include "speech/TextToSpeechSpeaker.h"
#include "window/Form1.h"
#include "window/widgets/LogPane.h"

std::unique_ptr<speech::SpeechView> makeSpeechView(const FormEnvironment& environment,
                                                   LogPane& statusLog,
                                                   const timing::RecordsNews* records) {
    if (!environment.speech.enabled)
        return nullptr;
    const session::SpeechSettings& settings = environment.speech;
    std::unique_ptr<speech::Speaker> speaker =
        environment.makeSpeaker
            ? environment.makeSpeaker()
            : std::make_unique<speech::TextToSpeechSpeaker>(
                  speech::EngineChoice{settings.locale, settings.voice, settings.rate});
    // Constructing the output already starts the speaker, whose answer may come at once through
    // this callback; it holds statusLog by reference, so the log must outlive the view.
    auto output = std::make_unique<speech::SpeechOutput>(
        std::move(speaker), [&statusLog](const QString& line) { statusLog.appendLine(line); },
        environment.speechWaits);
    auto view =
        std::make_unique<speech::SpeechView>(std::move(output), settings.cars, settings.onlyBest);
    view->setRecords(records);
    return view;
}
