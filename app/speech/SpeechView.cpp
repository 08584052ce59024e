#include "speech/SpeechView.h"

#include "speech/TextToSpeechSpeaker.h"
#include "timing/announce.h"
#include "window/Form1.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"

std::unique_ptr<speech::SpeechOutput> makeSpeechOutput(const FormEnvironment& environment,
                                                       LogPane& statusLog) {
    if (!environment.speech.enabled)
        return nullptr;
    const session::SpeechSettings& settings = environment.speech;
    std::unique_ptr<speech::Speaker> speaker =
        environment.makeSpeaker
            ? environment.makeSpeaker()
            : std::make_unique<speech::TextToSpeechSpeaker>(
                  speech::EngineChoice{settings.locale, settings.voice, settings.rate});
    return std::make_unique<speech::SpeechOutput>(
        std::move(speaker), [&statusLog](const QString& line) { statusLog.appendLine(line); },
        environment.speechWaits);
}

void TForm1::speakLap(int car, const timing::TCars& before) {
    if (!speech_)
        return;
    const auto lap = timing::announcedLap(Cars, car, before, env_.speech.cars);
    if (!lap || (env_.speech.onlyBest && !timing::isBestLap(*lap)))
        return;
    // Cars 1 and 2 by the name the field shows now; the others from the file.
    speech_->lap(car,
                 QString::fromStdString(timing::lapWords(driverName(car).toStdString(), *lap)));
}

void TForm1::speakRace(int car, const timing::RaceNews& news) {
    if (!speech_)
        return;
    if (news.lastLap)
        speech_->race(QString::fromUtf8(timing::LastLapWords));
    if (news.place)
        speech_->race(QString::fromStdString(timing::finishWords(
            timing::spokenName(driverName(car).toStdString(), car), *news.place)));
}

void TForm1::speakTimingStep(timing::TimingWatch::Step step) {
    const std::string words = timing::stepWords(step);
    if (speech_ && !words.empty())
        speech_->link(QString::fromStdString(words));
}

void TForm1::speakLink(bool lost) {
    if (speech_)
        speech_->link(QString::fromUtf8(lost ? timing::LinkLostWords : timing::LinkBackWords));
}
