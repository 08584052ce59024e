/*
 * Checks how an evening's sessions add up to one table of drivers. The helpers build session
 * results by hand and flatten the returned rows to a single string, so a difference in order,
 * points, wins, races or best lap fails the same comparison. The first test pins the points scale
 * that the table sums; the second feeds lists of sessions to eveningTable and checks which of them
 * score and how ties are ordered.
 */
#include "timing/evening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace timing;

namespace {

// The third field stays true in these tests. Leaving out the best lap gives an empty optional,
// which rows prints as a dash.
SessionResult::Entry entry(std::string driver, int place, std::optional<std::int32_t> best = {}) {
    return SessionResult::Entry{std::move(driver), place, true, best};
}

SessionResult race(std::vector<SessionResult::Entry> entries, bool aborted = false) {
    return SessionResult{SessionKind::Race, aborted, std::move(entries)};
}

// "driver points wins races best" per row.
std::string rows(const std::vector<EveningRow>& table) {
    std::string text;
    for (const EveningRow& r : table)
        text.append(text.empty() ? "" : " | ")
            .append(r.driver + " " + std::to_string(r.points) + " " + std::to_string(r.wins) + " " +
                    std::to_string(r.races) + " " + (r.bestLap ? std::to_string(*r.bestLap) : "-"));
    return text;
}

} // namespace

TEST(Evening, RacePoints) {
    // Indexed by place, so the loop also covers place 0 and the places after the eighth, which
    // score nothing. A negative place can't index the array and is checked by itself below.
    const int expected[] = {0, 10, 8, 6, 5, 4, 3, 2, 1, 0, 0};
    for (int place = 0; place <= 10; ++place)
        EXPECT_EQ(racePoints(place), expected[place]) << "place " << place;
    EXPECT_EQ(racePoints(-1), 0);
}

TEST(Evening, TheTable) {
    struct Case {
        const char* what;
        std::vector<SessionResult> sessions;
        std::string table;
    };
    // In the row on equal points with more wins first, Anna has 10 + 0, Lena 10 and Ben 8 + 2.
    // Anna and Lena have one win each and stand before Ben; without best laps their names decide.
    const Case cases[] = {
        {"nothing driven", {}, ""},
        {"one race", {race({entry("Anna", 1), entry("Ben", 2)})}, "Anna 10 1 1 - | Ben 8 0 1 -"},
        {"points add up over races",
         {race({entry("Anna", 1), entry("Ben", 2)}), race({entry("Ben", 1), entry("Anna", 3)})},
         "Ben 18 1 2 - | Anna 16 1 2 -"},
        {"equal points: more wins first, then by name",
         {race({entry("Anna", 1), entry("Ben", 2)}),
          race({entry("Lena", 1), entry("Ben", 7), entry("Anna", 9)})},
         "Anna 10 1 2 - | Lena 10 1 1 - | Ben 10 0 2 -"},
        {"equal points and wins: the faster best lap",
         {race({entry("Anna", 1, 7300), entry("Ben", 2, 7100)}),
          race({entry("Ben", 1), entry("Anna", 2)})},
         "Ben 18 1 2 7100 | Anna 18 1 2 7300"},
        {"then by name",
         {race({entry("Ben", 3)}), race({entry("Anna", 3)})},
         "Anna 6 0 1 - | Ben 6 0 1 -"},
        {"a broken-off race gives no points but its best laps",
         {race({entry("Anna", 1, 7000)}, true), race({entry("Ben", 1, 7500), entry("Anna", 2)})},
         "Ben 10 1 1 7500 | Anna 8 0 1 7000"},
        {"qualifying and training give best laps only",
         {SessionResult{SessionKind::Qualifying, false, {entry("Lena", 1, 6900)}},
          SessionResult{SessionKind::Training, false, {entry("Anna", 1, 7200)}},
          race({entry("Anna", 1, 7400)})},
         "Anna 10 1 1 7200 | Lena 0 0 0 6900"},
        {"the best lap of the evening is the fastest of all",
         {race({entry("Anna", 1, 7400)}), race({entry("Anna", 1, 7100)}),
          race({entry("Anna", 1, 7300)})},
         "Anna 30 3 3 7100"},
        {"ninth and later: no points",
         {race({entry("A", 1), entry("B", 2), entry("C", 3), entry("D", 4), entry("E", 5),
                entry("F", 6), entry("G", 7), entry("H", 8), entry("I", 9)})},
         "A 10 1 1 - | B 8 0 1 - | C 6 0 1 - | D 5 0 1 - | E 4 0 1 - | F 3 0 1 - | G 2 0 1 - | H "
         "1 0 1 - | I 0 0 1 -"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows(eveningTable(c.sessions)), c.table) << c.what;
}
