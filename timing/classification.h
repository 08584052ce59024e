// A session's classification with the race director's adjustments on top:
// time penalties, laps taken off, laps taken back. One rule for the page
// and the report. A race: finished cars first, then by laps (less those
// taken off), then by the time from the start (penalties added); with no
// adjustment that is the race's own classification. Training and
// qualifying: by best lap, cars without one last.
#pragma once

#include "timing/session_log.h"
#include "timing/standings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace timing {

struct ClassifiedCar {
    int place = 0; // 1-based
    int car = 0;
    std::int32_t laps = 0; // completed laps, less those taken off
    std::int32_t latestPassage = 0;
    std::optional<std::int32_t> bestLap;
    // From the session's start (the lights out, else the first crossing)
    // to the finish or the latest passage, time penalties added.
    std::int64_t totalTime = 0;
    std::int32_t penaltyMillis = 0;
    int lapsOff = 0;
    std::vector<std::string> penalties; // penaltyText of each, in the order given
    bool finished = false;              // took the flag
    bool jumpStart = false;
    // A race: laps or time behind the winner; training and qualifying: the
    // best lap's time behind the fastest. None for the first and for a car
    // without a best lap in training and qualifying.
    std::optional<Gap> gap;
};

std::vector<ClassifiedCar> classify(const SessionLog& log);
// The same from the log's replay (replay(log, ...)), kept by its owner as
// the passages come, so that a look costs the same early and late in a
// session.
std::vector<ClassifiedCar> classify(const SessionLog& log, const Replayed& run);

// The cars in classification order: the grid a qualifying gives the next race.
std::vector<int> gridOf(const std::vector<ClassifiedCar>& classified);

} // namespace timing
