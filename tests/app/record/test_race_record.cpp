// The race record's file on a real folder, the same on Linux and Windows
// (there under Wine): one file per race, one line per passage written at
// once, empty files removed, the sync once a second with time driven by
// hand, and a file that loses its name mid-race replaced by a new one.
//
// The wall clock is fixed and the time zone is UTC, so file names and times
// are known.
#include "RaceRecordFixture.h"

#include <functional>

namespace {

using RaceRecordFile = RaceRecordFixture;

// rfind() with position 0 tries no later place, so this is a plain prefix test; a text shorter
// than the prefix gives false.
bool startsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

} // namespace

TEST_F(RaceRecordFile, WithoutAFolderNothingIsWritten) {
    // An empty path switches the record off. The calls below still have to be harmless, since the
    // caller makes them whether or not there is a folder.
    const auto record = makeRecord({});
    EXPECT_FALSE(record->enabled());
    newRace(*record);
    pass(*record, 1, 1000);
    record->finish();
    EXPECT_EQ(record->file(), fs::path());
    EXPECT_TRUE(filesIn(temp.path()).empty());
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(wakeAt) << "nothing to schedule";
}

TEST_F(RaceRecordFile, OneLinePerPassageInAFileNamedAfterTheRacesStart) {
    // Two levels that do not exist yet, so the record has to make the parent as well.
    const fs::path folder = temp.path() / "races" / "club";
    const auto record = makeRecord(folder);
    newRace(*record);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"2026-12-15_20-04-31.csv"})
        << "missing folders are made, the file is there from the reset on";
    EXPECT_EQ(readBytes(record->file().string()), Header) << "the header is in the file at once";

    // Each pass() moves the wall clock on by 400 ms after recording, hence the times .000, .400,
    // .800 and 32.200 below. Car 1 has its first lap at 131456 - 123456 = 8000, which leaves the
    // best lap empty; the second, 138956 - 131456 = 7500, is the first to count as best.
    pass(*record, 1, 123456, "Smith, Ann");
    pass(*record, 5, 7000, "");
    pass(*record, 1, 131456);
    pass(*record, 1, 138956);
    EXPECT_EQ(readBytes(record->file().string()),
              Header + "2026-12-15T20:04:31.000,1,\"Smith, Ann\",123456,,0,\r\n"
                       "2026-12-15T20:04:31.400,5,,7000,,0,\r\n"
                       "2026-12-15T20:04:31.800,1,Ann,131456,8000,1,\r\n"
                       "2026-12-15T20:04:32.200,1,Ann,138956,7500,2,7500\r\n")
        << "each line is in the file as soon as the passage is recorded";
    record->finish();
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"2026-12-15_20-04-31.csv"});
    EXPECT_TRUE(reports.empty());
}

TEST_F(RaceRecordFile, EveryResetStartsAFileAndEmptyOnesAreRemoved) {
    const auto record = makeRecord(temp.path());
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> files;
    };
    const std::string first = "2026-12-15_20-04-31.csv";
    // One passage moves the clock only to 20:04:31.400, so the next race starts in the same second
    // and finds the first name taken by a file with a line in it.
    const std::string second = "2026-12-15_20-04-31_2.csv";
    // The steps share one record and build on each other, so their order matters: the file list
    // after each one depends on whether a passage came before the reset.
    const std::vector<Step> steps = {
        {"a race starts", [&] { newRace(*record); }, {first}},
        {"a reset without a passage removes the empty file", [&] { newRace(*record); }, {first}},
        {"a passage", [&] { pass(*record, 1, 1000); }, {first}},
        {"a reset in the same second takes a suffix", [&] { newRace(*record); }, {first, second}},
        {"closing removes an empty file", [&] { record->finish(); }, {first}},
        {"closing again changes nothing", [&] { record->finish(); }, {first}},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(filesIn(temp.path()), step.files) << step.what;
    }
    // The second reset and the closing left the first race's file as it was, with its one line.
    EXPECT_EQ(readBytes(temp.file(first)), Header + expectedLines(1));
}

TEST_F(RaceRecordFile, TheSameCarAfterAResetStartsTheNewFileWithoutALap) {
    const auto record = makeRecord(temp.path());
    newRace(*record);
    pass(*record, 1, 1000);
    pass(*record, 1, 9000);
    // Clears the car table along with starting the file. With the old passage time left in the
    // table, the next passage would give a lap of 30000 - 9000 = 21000 ms.
    newRace(*record);
    pass(*record, 1, 30000);
    pass(*record, 1, 37000);
    EXPECT_EQ(readBytes(record->file().string()),
              Header + "2026-12-15T20:04:31.800,1,Ann,30000,,0,\r\n"
                       "2026-12-15T20:04:32.200,1,Ann,37000,7000,1,\r\n")
        << "no lap across the reset";
}

TEST_F(RaceRecordFile, ARaceBrokenOffEndsWithALineThatSaysSo) {
    // A race with places has one column more, so its passage lines end in an additional comma with
    // the place left empty. The mark fills just the time and that last column.
    const std::string placed = "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place\r\n";
    const std::string first = "2026-12-15T20:04:31.000,1,Ann,1000,,0,,\r\n";
    const std::string second = "2026-12-15T20:04:31.400,1,Ann,9000,8000,1,,\r\n";
    // The wall clock at the break: two passages 400 ms apart, then 5 s on.
    const std::string mark = "2026-12-15T20:04:36.800,,,,,,,abgebrochen\r\n";
    struct Case {
        const char* what;
        bool race;      // the files carry places
        bool earlier;   // a race of one passage before it
        int passages;   // of car 1 before the break
        bool twice;     // abort() called again
        bool passAfter; // a passage between the break and the next race
        std::vector<std::string> files;
        std::string content; // of the first file
    };
    const std::string name = "2026-12-15_20-04-31.csv";
    const Case cases[] = {
        {"a race with passages",
         true,
         false,
         2,
         false,
         false,
         {name},
         placed + first + second + mark},
        {"said once", true, false, 2, true, false, {name}, placed + first + second + mark},
        {"a passage after the break is not recorded",
         true,
         false,
         2,
         false,
         true,
         {name},
         placed + first + second + mark},
        {"a race without a passage leaves no file", true, false, 0, false, false, {}, ""},
        {"nor one after a race with passages", true, true, 0, false, false, {name}, placed + first},
        {"practice is never broken off",
         false,
         false,
         2,
         false,
         false,
         {name},
         Header + expectedLines(2)},
    };
    // The cases share the folder, so each one empties it and sets the clock back to get the same
    // file name again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = temp.path() / "races";
        fs::remove_all(folder);
        now = RaceStart;
        const auto record = makeRecord(folder);
        // Has to come before the race starts, because the header is written at the reset and its
        // columns depend on this.
        if (c.race)
            record->withPlaces();
        if (c.earlier) {
            newRace(*record);
            passMany(*record, 1);
            // The race to be broken off starts in the next second and would be named 20-04-32. A
            // file left behind by it would show in the list under that name.
            now = RaceStart + milliseconds(1000);
        }
        newRace(*record);
        passMany(*record, c.passages);
        // Set from the start of the race, not added, so the break falls at 20:04:36.800 however
        // many passages went before.
        now = RaceStart + milliseconds(5800);
        record->abort();
        if (c.twice)
            record->abort();
        if (c.passAfter)
            pass(*record, 1, 17000);
        // Looked at before the next race starts: what the break leaves behind must be there at
        // once, not at the next reset or on closing.
        EXPECT_EQ(filesIn(folder), c.files);
        if (!c.files.empty()) {
            EXPECT_EQ(readBytes((folder / c.files[0]).string()), c.content);
        }
        // A break ends one race, not the record: the next reset has to take passages again, even
        // after abort() was called twice.
        newRace(*record);
        pass(*record, 1, 30000);
        record->finish();
        EXPECT_EQ(filesIn(folder).size(), c.files.size() + 1) << "the next race has its file";
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(RaceRecordFile, AFileOfTheSameNameIsNeverOverwritten) {
    // Both names the record would try first are taken by files it did not make, so it has to count
    // on to _3.
    writeBytes(temp.file("2026-12-15_20-04-31.csv"), "kept");
    writeBytes(temp.file("2026-12-15_20-04-31_2.csv"), "kept too");
    const auto record = makeRecord(temp.path());
    newRace(*record);
    passMany(*record, 1);
    EXPECT_EQ(record->file().filename(), "2026-12-15_20-04-31_3.csv");
    record->finish();
    EXPECT_EQ(readBytes(temp.file("2026-12-15_20-04-31.csv")), "kept");
    EXPECT_EQ(readBytes(temp.file("2026-12-15_20-04-31_2.csv")), "kept too");
}

TEST_F(RaceRecordFile, SyncsAtMostOnceASecond) {
    const auto record = makeRecord(temp.path());
    newRace(*record);
    struct Step {
        const char* what;
        int passages; // 100 ms apart on the steady clock
        int thenWaitMs;
        int syncs; // in all, after the step
    };
    // Steady time since the reset: passages at 0, 100 and 200 ms, then to 600 and 1000, where the
    // second sync falls. The wait goes on to 6000; the passage there is synced at once, the one at
    // 6100 waits until 7000, a second after that sync.
    const Step steps[] = {
        {"the header, at once after the reset", 0, 0, 1},
        {"three passages within the second: no sync", 3, 300, 1},
        {"the second since the last sync is over: one sync for all", 0, 400, 2},
        {"nothing new, no sync", 0, 5000, 2},
        {"a passage long after the last sync is synced at once", 1, 0, 3},
        {"the next one waits for the second", 1, 700, 3},
        {"and comes with it", 0, 100, 4},
    };
    for (const Step& step : steps) {
        for (int i = 0; i < step.passages; ++i) {
            // The unit time starts again at 1000 in each step. The laps this gives do not matter
            // here, only that there is a new line to sync.
            pass(*record, 1, 1000 + 8000 * i);
            advance(*record, milliseconds(100));
        }
        // Needed for a wait of 0 as well: advance() also makes a call that is due right now, and
        // the header's sync in the first step relies on that.
        advance(*record, milliseconds(step.thenWaitMs));
        EXPECT_EQ(record->syncCount(), step.syncs) << step.what;
    }
    // advance() clears wakeAt before each call, so an empty one means the last call did not ask
    // for another.
    EXPECT_FALSE(wakeAt) << "nothing due: no call is asked for";
    EXPECT_TRUE(reports.empty());
}

TEST_F(RaceRecordFile, FinishWithinTheSecondAfterAPassageSyncsIt) {
    const auto record = makeRecord(temp.path());
    newRace(*record);
    advance(*record, milliseconds(0)); // the header's sync
    const int before = record->syncCount();
    pass(*record, 1, 1000);
    advance(*record, milliseconds(200));
    ASSERT_EQ(record->syncCount(), before) << "the second is not over yet";
    // Comes 200 ms into the second, with the scheduled call still outstanding: closing has to sync
    // by itself instead of waiting for that call.
    record->finish();
    EXPECT_EQ(record->syncCount(), before + 1) << "the last line goes to the disk on closing";
    // The time of the outstanding call passes, so retry() reaches a record that is already
    // finished.
    advance(*record, milliseconds(2000));
    EXPECT_EQ(record->syncCount(), before + 1) << "a call scheduled before does nothing more";
}

TEST_F(RaceRecordFile, AFileDeletedMidRaceIsSaidOnceAndTheRaceGoesOnInANewFile) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& file)> takeAway;
        std::string secondName; // of the file the rest of the race goes to
    };
    const std::vector<Case> cases = {
        {"another file put under its name",
         [](const fs::path& file) {
             // The record's open file goes along to the new name, so writing to it still succeeds.
             // Only a look at the name shows the loss. As the name is taken again, the rest goes
             // to _2; after a deletion the name is free and is used once more.
             fs::rename(file, file.string() + ".old");
             writeBytes(file.string(), "someone else's");
         },
         "2026-12-15_20-04-31_2.csv"},
    // Wine keeps a deleted file under its name, not even delete-pending,
    // until its last handle closes; and Windows keeps a folder with an open
    // file in it. Both are seen on Linux only.
#if !defined(_WIN32)
        {"the file deleted", [](const fs::path& file) { fs::remove(file); },
         "2026-12-15_20-04-31.csv"},
        {"its folder deleted", [](const fs::path& file) { fs::remove_all(file.parent_path()); },
         "2026-12-15_20-04-31.csv"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = temp.path() / "races";
        fs::remove_all(folder);
        reports.clear();
        now = RaceStart;
        const auto record = makeRecord(folder);
        newRace(*record);
        passMany(*record, 3);
        advance(*record, milliseconds(1000)); // seen under its name and synced
        const fs::path first = record->file();
        c.takeAway(first);
        // Passages 3 and 4 go to a file that no longer has its name, so the record must still hold
        // them for the new file.
        passMany(*record, 2, 3);
        advance(*record, milliseconds(1000)); // the sync notices
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0],
                  "Datei " + first.string() +
                      " ist nicht mehr da; der Rest des Rennens kommt in eine neue Datei");
        EXPECT_EQ(record->file(), folder / c.secondName);
        passMany(*record, 1, 5);
        EXPECT_EQ(readBytes(record->file().string()), Header + expectedLines(3, 3))
            << "the lines since it was last seen, and the rest";
        // Once: a second loss in the same race is not said again.
        fs::rename(record->file(), temp.path() / "moved");
        passMany(*record, 1, 6);
        advance(*record, milliseconds(1000));
        EXPECT_EQ(reports.size(), 1u);
        // Passage 5 came after the name was last checked, so it is carried over again, together
        // with 6. The loss is not reported, but no line is missing.
        EXPECT_EQ(readBytes(record->file().string()), Header + expectedLines(2, 5));
        record->finish();
        // Lies beside the races folder, where the remove_all() of the next case does not reach it.
        fs::remove(temp.path() / "moved");
    }
}

// Once per race, not once per record: every later race that loses its file
// says so again, as the first did.
TEST_F(RaceRecordFile, AFileLostInALaterRaceIsSaidForThatRace) {
    const auto record = makeRecord(temp.path());
    // One record for all three races, and reports is not cleared between them, so its size has to
    // grow by exactly one with each race.
    for (std::size_t race = 1; race <= 3; ++race) {
        SCOPED_TRACE("race " + std::to_string(race));
        now = RaceStart; // each race's files in the same second: numbered on
        newRace(*record);
        passMany(*record, 2);
        advance(*record, milliseconds(1000));
        const fs::path file = record->file();
        fs::rename(file, file.string() + ".old");
        // Keeps the old name taken. With the clock set back, the numbers go on: race 1 ends in _2,
        // race 2 starts in _3 and ends in _4.
        writeBytes(file.string(), "someone else's");
        passMany(*record, 1, 2);
        advance(*record, milliseconds(1000));
        ASSERT_EQ(reports.size(), race);
        EXPECT_EQ(reports.back(),
                  "Datei " + file.string() +
                      " ist nicht mehr da; der Rest des Rennens kommt in eine neue Datei");
        // Passages 0 and 1 were synced under the old name and stay there; passage 2 alone moves to
        // the new file.
        EXPECT_EQ(readBytes(record->file().string()), Header + expectedLines(1, 2));
    }
    record->finish();
}

TEST_F(RaceRecordFile, FinishRemovesOnlyTheEmptyFileItMade) {
    const auto record = makeRecord(temp.path());
    newRace(*record);
    advance(*record, milliseconds(0));
    const fs::path ours = record->file();
    fs::rename(ours, temp.path() / "moved.csv");
    writeBytes(ours.string(), "someone else's");
    // The record's own file has just a header and would be removed as empty, but its name now
    // belongs to another file. Removing by name alone would delete that one.
    record->finish();
    EXPECT_EQ(readBytes(ours.string()), "someone else's") << "a file that is not ours stays";
    EXPECT_EQ(readBytes(temp.file("moved.csv")), Header) << "ours, under another name, too";
}

TEST_F(RaceRecordFile, AFolderThatCannotBeMadeYetKeepsTheHeaderFirst) {
    // A race with lines, then a file where the folder should be: the next
    // race's file cannot be opened while more than the bound of lines waits.
    const fs::path folder = temp.path() / "races";
    const auto record = makeRecord(folder);
    newRace(*record);
    passMany(*record, 2);
    record->finish();
    fs::remove_all(folder);
    // A plain file under the folder's name makes creating the folder fail, on Linux as on Windows.
    writeBytes(folder.string(), "");
    now = RaceStart;
    newRace(*record);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(
        startsWith(reports[0], "Ordner " + folder.string() + " kann nicht angelegt werden: "))
        << reports[0];
    // The shortest line, that of the first passage, has 40 bytes with its line end; those with a
    // lap are longer. So this many lines come to more than the bound, and some have to be dropped.
    const int many = int(RaceRecord::MaxPendingBytes / 40);
    passMany(*record, many);
    EXPECT_LE(record->pendingBytes(), RaceRecord::MaxPendingBytes);
    fs::remove(folder);
    // passMany() leaves the steady clock alone, so this is where the scheduled attempt comes due,
    // now that the folder can be made.
    advance(*record, milliseconds(1000));
    EXPECT_EQ(record->pendingBytes(), 0u);
    const std::string file = readBytes(record->file().string());
    // The header waited with the lines. Dropping the oldest bytes without regard to it would leave
    // a file that starts with a passage.
    EXPECT_TRUE(startsWith(file, Header)) << file.substr(0, 200);
    const std::string last = expectedLines(1, many - 1);
    // The smaller of the two sizes keeps the start of substr() inside the text when the file is
    // shorter than one line; the comparison then fails instead of throwing.
    EXPECT_EQ(file.substr(file.size() - std::min(file.size(), last.size())), last)
        << "the newest line is the last";
    // Neither the dropped lines nor the later success adds a message; the one from the reset
    // stands for the race.
    EXPECT_EQ(reports.size(), 1u);
}

int main(int argc, char** argv) {
    // File names and line times are local time, while the tests expect RaceStart as 20:04:31. In a
    // zone one hour ahead of UTC the first file would be named 21-04-31, so the zone is set before
    // a test runs.
    setUtc();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
