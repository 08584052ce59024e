/*
 * Checks the points scale and the evening table with the entries spelled out in full, so a row can
 * set the flag after the place as well as place and best lap. A helper builds the sessions,
 * eveningTable sums them up, and the returned rows become short texts compared as a list. The
 * cases cover which sessions give points, where best laps come from and how drivers on equal
 * points are ordered.
 */
#include "timing/evening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace timing;

namespace {

using Entry = SessionResult::Entry;

// Assigns the members by name, so the result doesn't depend on their order in the struct.
SessionResult session(SessionKind kind, std::vector<Entry> entries, bool aborted = false) {
    SessionResult result;
    result.kind = kind;
    result.aborted = aborted;
    result.entries = std::move(entries);
    return result;
}

// The letters P, S and R keep points, wins and races apart in a failure message, and a missing
// best lap shows as a dash rather than as a time of 0.
std::string rowText(const EveningRow& row) {
    return row.driver + " " + std::to_string(row.points) + "P " + std::to_string(row.wins) + "S " +
           std::to_string(row.races) + "R " + (row.bestLap ? std::to_string(*row.bestLap) : "-");
}

} // namespace

TEST(EveningTable, PointsByPlace) {
    const int expected[] = {0, 10, 8, 6, 5, 4, 3, 2, 1, 0, 0};
    for (int place = 0; place <= 10; ++place)
        EXPECT_EQ(racePoints(place), expected[place]) << "place " << place;
    EXPECT_EQ(racePoints(-1), 0);
}

TEST(EveningTable, TheTableAddsUpTheRacesThatCount) {
    struct Case {
        const char* what;
        std::vector<SessionResult> sessions;
        std::vector<std::string> rows;
    };
    // In the first case Cleo's 14 points are 6 + 8: the false flag on the second place takes away
    // neither the points nor the race. In the second, Anna's 10 + 5 + 5 and Ben's 8 + 8 + 4 both
    // make 20, so Anna's win decides although Ben has the faster lap.
    const Case cases[] = {
        {"two races: more points first",
         {session(SessionKind::Race,
                  {{"Anna", 1, true, 7000}, {"Ben", 2, true, 7100}, {"Cleo", 3, true, 6000}}),
          session(SessionKind::Race,
                  {{"Ben", 1, true, 6900}, {"Anna", 3, true, 7200}, {"Cleo", 2, false, {}}})},
         {"Ben 18P 1S 2R 6900", "Anna 16P 1S 2R 7000", "Cleo 14P 0S 2R 6000"}},
        {"equal points: more wins first",
         {session(SessionKind::Race, {{"Anna", 1, true, 7000}, {"Ben", 2, true, 6000}}),
          session(SessionKind::Race, {{"Ben", 2, true, 6900}, {"Anna", 4, true, 7200}}),
          session(SessionKind::Race, {{"Anna", 4, true, 7200}, {"Ben", 5, true, 6900}})},
         {"Anna 20P 1S 3R 7000", "Ben 20P 0S 3R 6000"}},
        {"equal points and wins: the faster best lap first",
         {session(SessionKind::Race, {{"Anna", 1, true, 7000}, {"Ben", 2, true, 6800}}),
          session(SessionKind::Race, {{"Ben", 1, true, 6900}, {"Anna", 2, true, 7200}})},
         {"Ben 18P 1S 2R 6800", "Anna 18P 1S 2R 7000"}},
        {"training and qualifying give no points, but their best laps count",
         {session(SessionKind::Training, {{"Anna", 1, false, 6500}}),
          session(SessionKind::Qualifying, {{"Ben", 1, false, 6600}}),
          session(SessionKind::Race, {{"Ben", 1, true, 7000}, {"Anna", 2, true, 7100}})},
         {"Ben 10P 1S 1R 6600", "Anna 8P 0S 1R 6500"}},
        {"a race broken off counts for nothing but its laps",
         {session(SessionKind::Race, {{"Anna", 1, true, 7000}}, true),
          session(SessionKind::Race, {{"Ben", 1, true, 7300}})},
         {"Ben 10P 1S 1R 7300", "Anna 0P 0S 0R 7000"}},
        {"ninth place and beyond: no points",
         {session(SessionKind::Race, {{"Anna", 9, true, 7000}, {"Ben", 8, true, 7100}})},
         {"Ben 1P 0S 1R 7100", "Anna 0P 0S 1R 7000"}},
        {"without a best lap behind every one with one, then by name",
         {session(SessionKind::Training,
                  {{"Cleo", 1, false, {}}, {"Bea", 2, false, {}}, {"Dora", 3, false, 9000}})},
         {"Dora 0P 0S 0R 9000", "Bea 0P 0S 0R -", "Cleo 0P 0S 0R -"}},
        {"no sessions", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows;
        for (const EveningRow& row : eveningTable(c.sessions))
            rows.push_back(rowText(row));
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}
