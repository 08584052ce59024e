#include "timing/standings.h"

#include <algorithm>

namespace timing {

Gap gapBehind(const CarResult& leader, const CarResult& car) {
    const std::int32_t lapsBehind = leader.laps - car.laps;
    return Gap{lapsBehind,
               lapsBehind == 0 ? lapDifference(car.latestPassage, leader.latestPassage) : 0};
}

Standings standingsOf(const std::vector<CarResult>& results) {
    std::vector<CarResult> passed;
    for (const CarResult& result : results)
        if (result.laps >= 0)
            passed.push_back(result);
    Standings standings;
    if (passed.empty())
        return standings;

    // The unit's clock wraps after 2^32 ms. Comparing each time with one
    // reference in two's complement keeps the order right across the wrap and
    // gives a total order for std::stable_sort, as long as a race's passages
    // lie within 24 days of each other.
    const std::int32_t reference = passed.front().latestPassage;
    const auto since = [reference](const CarResult& r) {
        return lapDifference(r.latestPassage, reference);
    };
    std::stable_sort(passed.begin(), passed.end(), [&](const CarResult& a, const CarResult& b) {
        if (a.laps != b.laps)
            return a.laps > b.laps;
        return since(a) < since(b);
    });

    const CarResult& leader = passed.front();
    for (std::size_t i = 0; i < passed.size(); ++i) {
        StandingsRow row{static_cast<int>(i) + 1, passed[i], std::nullopt};
        if (i > 0)
            row.gap = gapBehind(leader, passed[i]);
        standings.rows.push_back(row);
    }

    // On equal best laps the higher-placed car holds the fastest lap: the
    // table does not keep when a best lap was driven.
    for (const StandingsRow& row : standings.rows) {
        const CarResult& r = row.result;
        if (r.hasBestLap && (!standings.fastest || r.bestLap < standings.fastest->milliseconds))
            standings.fastest = FastestLap{r.car, r.bestLap};
    }
    return standings;
}

CarResult resultOf(int car, const TCars& record, std::int32_t lastLap) {
    return CarResult{car,     record.LapCount, record.PrevPassTime,
                     lastLap, record.BestLap,  record.HasBestLap};
}

std::vector<CarResult> resultsOf(const CarTable& cars,
                                 const std::array<std::int32_t, LastCar + 1>& lastLaps) {
    std::vector<CarResult> results;
    for (int n = FirstCar; n <= LastCar; ++n)
        results.push_back(resultOf(n, cars[n], lastLaps[static_cast<std::size_t>(n)]));
    return results;
}

std::string gapText(const std::optional<Gap>& gap, const std::string& decimalSeparator) {
    if (!gap)
        return {};
    // Appended rather than "+" + text: GCC 12 warns falsely (-Wrestrict) on
    // a literal prepended to a temporary string at -O2.
    std::string text = "+";
    if (gap->laps > 0)
        return text.append(std::to_string(gap->laps)).append(gap->laps == 1 ? " Runde" : " Runden");
    return text.append(secondsText(gap->milliseconds, decimalSeparator));
}

} // namespace timing
