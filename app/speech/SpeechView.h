// The spoken lap times as a view of the run: each passage, race news, link
// change and timing step that is worth saying goes to the speech output.
#pragma once

#include "speech/SpeechOutput.h"
#include "timing/announce.h"
#include "timing/records.h"
#include "timing/run_events.h"

#include <memory>
#include <string>
#include <vector>

namespace speech {

class SpeechView : public timing::RunView {
public:
    // The laps of the announced cars are said, or only their best laps.
    SpeechView(std::unique_ptr<SpeechOutput> output, std::vector<int> announcedCars,
               bool onlyBestLaps);

    // The records across evenings, asked on each lap whether it beat a
    // driver's best of every evening or the track record; none: not said.
    void setRecords(const timing::RecordsNews* records) { records_ = records; }

    void lap(const timing::LapEvent& passage) override;
    void reset(const timing::ResetEvent&) override;
    void link(const timing::LinkEvent& change) override;
    void timingStep(timing::TimingWatch::Step step) override;
    void tick(const timing::TickEvent& tick) override;
    // The ghost's best lap is no best to beat any more.
    void struck(const timing::StrikeEvent& struck) override { announcer_.strike(struck); }
    // A call of the race director's side, on the race news' channel.
    void call(const std::string& words);

private:
    void sayRace(const timing::RaceNews& news);
    // "Anna, Streckenrekord!" or "Anna, persönliche Bestzeit".
    void sayRecord(const timing::LapEvent& passage);

    std::unique_ptr<SpeechOutput> output_;
    timing::LapAnnouncer announcer_;
    bool onlyBestLaps_;
    // The race's final places said so far, by their spoken names, for the
    // result at its end.
    std::vector<timing::FinalPlace> finals_;
    // A qualifying or a timed training ends on the clock as a time race
    // does, but has no winner and no places to say: its calls say its end.
    bool raceNews_ = true;
    const timing::RecordsNews* records_ = nullptr;
};

} // namespace speech
