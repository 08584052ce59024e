/*
 * Decides which events of a run are spoken and in what words. Laps and link changes go to the
 * output's lap and link channels; records, places, the last lap, the result and the director's
 * calls share the race channel. Final places gather in finals_ as they come in, to word the result
 * when the race ends, and reset clears them.
 */
#include "speech/SpeechView.h"

#include "timing/driver_name.h"

namespace speech {

SpeechView::SpeechView(std::unique_ptr<SpeechOutput> output, std::vector<int> announcedCars,
                       bool onlyBestLaps)
    : output_(std::move(output)), announcer_(std::move(announcedCars)),
      onlyBestLaps_(onlyBestLaps) {}

void SpeechView::lap(const timing::LapEvent& passage) {
    // The announcer is asked before the best-lap filter, which judges by its answer. A lap
    // filtered out here can still bring race news or a record.
    const std::optional<timing::AnnouncedLap> said = announcer_.lap(passage);
    if (said && (!onlyBestLaps_ || timing::isBestLap(*said)))
        output_->lap(passage.car, QString::fromStdString(timing::lapWords(passage.driver, *said)));
    sayRace(passage.race);
    sayRecord(passage);
}

void SpeechView::sayRecord(const timing::LapEvent& passage) {
    if (!records_ || !passage.completesLap() || passage.afterFinish)
        return;
    const std::optional<timing::RecordNews> news = records_->newsOf(passage.car);
    const std::string words = news ? timing::recordWords(*news) : std::string();
    if (words.empty())
        return;
    // News of every car, as a finish is, and said before the laps that
    // wait, its own among them: so it names the driver.
    output_->race(
        QString::fromStdString(timing::spokenName(passage.car, passage.driver) + ", " + words));
}

void SpeechView::reset(const timing::ResetEvent& reset) {
    announcer_.reset();
    finals_.clear();
    // A reset without a session counts as a plain race; for any other kind sayRace stays silent
    // until the next reset.
    raceNews_ = !reset.session || *reset.session == timing::SessionKind::Race;
}

void SpeechView::link(const timing::LinkEvent& change) {
    if (change.kind == timing::LinkEvent::Kind::Lost)
        output_->link(QString::fromUtf8(timing::LinkLostWords));
    else if (change.kind == timing::LinkEvent::Kind::Back)
        output_->link(QString::fromUtf8(timing::LinkBackWords));
}

void SpeechView::timingStep(timing::TimingWatch::Step step) {
    const std::string words = timing::stepWords(step);
    if (!words.empty())
        output_->link(QString::fromStdString(words));
}

void SpeechView::tick(const timing::TickEvent& tick) {
    sayRace(tick.race);
}

void SpeechView::call(const std::string& words) {
    output_->race(QString::fromStdString(words));
}

void SpeechView::sayRace(const timing::RaceNews& news) {
    if (!raceNews_)
        return;
    if (news.lastLap)
        output_->race(QString::fromUtf8(timing::LastLapWords));
    // A place is said once it can no longer change, by the name the car
    // crossed the finish with.
    for (timing::FinalPlace final : news.finals) {
        // final is a copy, so the spoken name can replace the driver for both the words and
        // finals_ while the event's news stays as it is.
        final.driver = timing::spokenName(final.car, final.driver);
        output_->race(QString::fromStdString(timing::finishWords(final.driver, final.place)));
        finals_.push_back(std::move(final));
    }
    // Comes after the loop, so places that became final in this same event are part of the result.
    if (news.ended)
        output_->race(QString::fromStdString(timing::resultWords(finals_)));
}

} // namespace speech
