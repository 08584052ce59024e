/*
 * Adds the entries of the sessions up in a map with one row per driver name, then moves the rows
 * into a vector and sorts it.
 */
#include "timing/evening.h"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <tuple>

namespace timing {

int racePoints(int place) {
    static constexpr std::array<int, 8> Points{10, 8, 6, 5, 4, 3, 2, 1};
    if (place < 1 || place > int(Points.size()))
        return 0;
    return Points[std::size_t(place - 1)];
}

std::vector<EveningRow> eveningTable(const std::vector<SessionResult>& sessions) {
    std::map<std::string, EveningRow> rows;
    for (const SessionResult& session : sessions) {
        const bool counts = session.kind == SessionKind::Race && !session.aborted;
        for (const SessionResult::Entry& entry : session.entries) {
            // The first entry under a name creates its row, so a driver who only practised is
            // listed too, with no points.
            EveningRow& row = rows[entry.driver];
            row.driver = entry.driver;
            if (entry.bestLap && (!row.bestLap || *entry.bestLap < *row.bestLap))
                row.bestLap = entry.bestLap;
            if (!counts)
                continue;
            ++row.races;
            row.points += racePoints(entry.place);
            if (entry.place == 1)
                ++row.wins;
        }
    }
    std::vector<EveningRow> table;
    for (auto& [name, row] : rows)
        table.push_back(std::move(row));
    // A driver without a best lap ranks behind every one with one.
    const auto bestKey = [](const EveningRow& row) {
        // Laps are 32-bit, so the 64-bit maximum lies above any of them.
        return row.bestLap ? std::int64_t{*row.bestLap} : INT64_MAX;
    };
    std::stable_sort(table.begin(), table.end(), [&](const EveningRow& a, const EveningRow& b) {
        // Negating points and wins lets one ascending comparison put the larger first: -18 sorts
        // before -10.
        return std::make_tuple(-a.points, -a.wins, bestKey(a), a.driver) <
               std::make_tuple(-b.points, -b.wins, bestKey(b), b.driver);
    });
    return table;
}

} // namespace timing
