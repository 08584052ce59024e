// Which race files of the record folder are the evening's, in real files:
// the day's session files, or those since the evening began, in the order
// they were started, the newest as many as the programme has ended.
#include "support/TempFolder.h"
#include "window/EveningFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Handed to eveningFiles as the evening's day, so what the tests pick does not hang on the
// machine's clock.
const std::string Day = "2027-01-04";

// One row of a table. The files in `present` are created in the order given, often not the order
// of their stamps, and `expected` is compared element by element, so a right set in a wrong order
// fails as well.
struct Case {
    const char* what;
    std::vector<std::string> present;
    int count;
    std::vector<std::string> expected;
};

// Cuts each path down to its file name, because the temporary folder's own path differs from case
// to case. The order is kept, which lets the comparison check the sorting too.
std::vector<std::string> names(const std::vector<fs::path>& files) {
    std::vector<std::string> found;
    for (const fs::path& file : files)
        found.push_back(file.filename().string());
    return found;
}

// Each case's files made in a folder of their own, and what `chosen` picks.
template <typename Chooses> void expectChosen(const std::vector<Case>& cases, Chooses chosen) {
    for (const Case& c : cases) {
        // A new folder for each case: files left from the case before would otherwise be
        // candidates in the next one and change what the newest `count` are.
        TempFolder folder;
        // Every file gets the same bare header, so the cases differ in their names and counts
        // alone.
        for (const std::string& name : c.present)
            writeBytes(folder.file(name), "time,car\r\n");
        // A failed expectation lets the loop go on, so one run reports each failing case under its
        // `what`.
        EXPECT_EQ(names(chosen(folder.path(), c.count)), c.expected) << c.what;
    }
}

// With three files and a count of 2 the 20-00-00 training drops out, and the remaining two still
// come oldest first: the newest are chosen, then listed in rising order. The second copy is the
// case that plain sorting by name gets wrong: after the shared stamp, "2_race" would come before
// "qualifying", since a digit sorts ahead of a letter. In the last case the count of 7 matches the
// files present, so nothing but the name rules can leave six of them out.
TEST(EveningFiles, TheDaysSessionFilesInTheOrderTheyWereStarted) {
    const std::vector<Case> cases = {
        {"in the order they were started, whatever their kind",
         {"2027-01-04_21-00-00_race.csv", "2027-01-04_20-00-00_training.csv",
          "2027-01-04_20-30-00_qualifying.csv"},
         3,
         {"2027-01-04_20-00-00_training.csv", "2027-01-04_20-30-00_qualifying.csv",
          "2027-01-04_21-00-00_race.csv"}},
        {"the newest as many as ended",
         {"2027-01-04_20-00-00_training.csv", "2027-01-04_20-30-00_qualifying.csv",
          "2027-01-04_21-00-00_race.csv"},
         2,
         {"2027-01-04_20-30-00_qualifying.csv", "2027-01-04_21-00-00_race.csv"}},
        {"none ended, none read", {"2027-01-04_20-00-00_race.csv"}, 0, {}},
        {"fewer files than sessions ended",
         {"2027-01-04_20-00-00_race.csv"},
         3,
         {"2027-01-04_20-00-00_race.csv"}},
        {"another day's files are not this evening's",
         {"2027-01-03_23-00-00_race.csv", "2027-01-05_00-10-00_race.csv",
          "2027-01-04_20-00-00_qualifying.csv"},
         3,
         {"2027-01-04_20-00-00_qualifying.csv"}},
        {"a second copy of the same second after the first",
         {"2027-01-04_20-00-00_2_race.csv", "2027-01-04_20-00-00_qualifying.csv"},
         2,
         {"2027-01-04_20-00-00_qualifying.csv", "2027-01-04_20-00-00_2_race.csv"}},
        {"files of no session, of no known kind or of another type are left alone",
         {"2027-01-04_20-00-00.csv", "2027-01-04_20-10-00_final.csv",
          "2027-01-04_20-20-00_race.txt", "2027-01-04_20-30-00_x_race.csv", "2027-01-04.csv",
          "notes_2027-01-04_20-40-00_race.csv", "2027-01-04_20-50-00_race.csv"},
         7,
         {"2027-01-04_20-50-00_race.csv"}},
    };
    // Day has namespace scope and needs no capture.
    expectChosen(cases, [](const fs::path& folder, int count) {
        return evening_files::eveningFiles(folder, Day, count);
    });
}

// An evening kept with its beginning: every session file started since,
// whatever the day, so that a restart after midnight keeps the sessions
// before it.
TEST(EveningFiles, TheSessionFilesSinceTheEveningBegan) {
    // The beginning is exact to the second and counts as part of the evening: a file stamped
    // 19-58-11 is left out, one stamped 19-58-12 is taken.
    const std::string since = "2027-01-04_19-58-12";
    const std::vector<Case> cases = {
        {"across midnight, in the order they were started",
         {"2027-01-05_00-20-00_race.csv", "2027-01-04_23-40-00_qualifying.csv",
          "2027-01-04_20-00-00_training.csv"},
         3,
         {"2027-01-04_20-00-00_training.csv", "2027-01-04_23-40-00_qualifying.csv",
          "2027-01-05_00-20-00_race.csv"}},
        {"the newest as many as ended",
         {"2027-01-04_20-00-00_training.csv", "2027-01-04_23-40-00_qualifying.csv",
          "2027-01-05_00-20-00_race.csv"},
         2,
         {"2027-01-04_23-40-00_qualifying.csv", "2027-01-05_00-20-00_race.csv"}},
        {"files from before the evening are another's",
         {"2027-01-04_19-58-11_race.csv", "2027-01-03_21-00-00_qualifying.csv",
          "2027-01-04_19-58-12_qualifying.csv"},
         3,
         {"2027-01-04_19-58-12_qualifying.csv"}},
        {"files of no session, of no known kind or of no stamp are left alone",
         {"2027-01-05_00-00-00.csv", "2027-01-05_00-10-00_final.csv",
          "2027-01-05_00-20-00_race.txt", "notes_2027-01-05_00-30-00_race.csv",
          "2027-01-05_xx-40-00_race.csv", "2027-01-05_00-50-00_race.csv"},
         6,
         {"2027-01-05_00-50-00_race.csv"}},
    };
    expectChosen(cases, [&](const fs::path& folder, int count) {
        return evening_files::eveningFilesSince(folder, since, count);
    });
}

// The folder bears a perfectly good session name, so a choice made by name alone would return it.
// For the missing folder an empty list is expected; an exception escaping the call would fail the
// test.
TEST(EveningFiles, AFolderOfTheSameNameIsNoFileAndAMissingFolderHasNone) {
    TempFolder folder;
    fs::create_directory(folder.path() / "2027-01-04_20-00-00_race.csv");
    EXPECT_TRUE(evening_files::eveningFiles(folder.path(), Day, 1).empty());
    EXPECT_TRUE(evening_files::eveningFiles(folder.path() / "missing", Day, 1).empty());
}

TEST(EveningFiles, EachFileIsReadThroughTheReportsReaderAndABrokenOneNamed) {
    TempFolder folder;
    const std::string good = folder.file("2027-01-04_20-00-00_qualifying.csv");
    // The mark stands in the last of the nine columns, after eight commas; the empty fields
    // between make this a row without a car or a lap.
    writeBytes(good, "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place,qualifying\r\n"
                     "2027-01-04T20:00:00.000,,,,,,,,aborted\r\n");
    const std::string broken = folder.file("2027-01-04_20-10-00_race.csv");
    writeBytes(broken, "no race file\r\n");
    // Three paths for three outcomes: a readable file, one whose content is refused, and one that
    // was never created. A bad file must not stop the others from being read.
    const evening_files::Read read = evening_files::readEvening(
        {fs::path(good), fs::path(broken), folder.path() / "2027-01-04_20-20-00_race.csv"});
    // An assertion, because the lines below index into the list; the same holds for the two
    // problems.
    ASSERT_EQ(read.logs.size(), 1u);
    EXPECT_EQ(read.logs[0].session.kind, timing::SessionKind::Qualifying);
    EXPECT_TRUE(read.logs[0].aborted) << "its marks applied";
    ASSERT_EQ(read.problems.size(), 2u);
    EXPECT_EQ(read.problems[0].rfind("2027-01-04_20-10-00_race.csv nicht gelesen (Zeile 1", 0), 0u)
        << read.problems[0];
    // The problems come in the order of the paths, and a file that cannot be opened is worded
    // differently from one that opens but does not parse.
    EXPECT_EQ(read.problems[1], "2027-01-04_20-20-00_race.csv nicht lesbar");
}

} // namespace
