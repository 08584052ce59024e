/*
 * Keeps, for each car, the lap count, the last lap and a bounded run of consecutive laps, which a
 * break in the count empties.
 */
#include "timing/lap_history.h"

namespace timing {

void LapHistory::reset() {
    started_ = true;
    // With -1 the first passage, of lap count 0, follows on.
    lapCounts_.fill(-1);
    lastLaps_.fill(0);
    for (std::vector<std::int32_t>& laps : charted_)
        laps.clear();
}

void LapHistory::passage(int car, std::int32_t lapCount, std::int32_t lap) {
    if (!isTableCar(car))
        return;
    const auto i = static_cast<std::size_t>(car);
    std::vector<std::int32_t>& laps = charted_[i];
    lastLaps_[i] = lap;
    // The chart numbers its laps back from the lap count, so they must
    // follow on.
    if (lapCount != lapCounts_[i] + 1)
        laps.clear();
    lapCounts_[i] = lapCount;
    if (lapCount < 1)
        return;
    if (laps.size() == ChartedLaps)
        laps.erase(laps.begin());
    laps.push_back(lap);
}

void LapHistory::strike(int car, std::int32_t lapCount, std::int32_t lastLap, bool latest) {
    if (!isTableCar(car))
        return;
    const auto i = static_cast<std::size_t>(car);
    std::vector<std::int32_t>& laps = charted_[i];
    // When the latest lap is struck and the count falls from 7 to 6, only lap 7 goes; otherwise
    // the chart is emptied.
    if (latest && !laps.empty() && lapCounts_[i] == lapCount + 1)
        laps.pop_back();
    else
        laps.clear();
    lapCounts_[i] = lapCount;
    lastLaps_[i] = lastLap;
}

const std::vector<std::int32_t>& LapHistory::charted(int car) const {
    // Static, so the returned reference outlives the call.
    static const std::vector<std::int32_t> none;
    return isTableCar(car) ? charted_[static_cast<std::size_t>(car)] : none;
}

} // namespace timing
