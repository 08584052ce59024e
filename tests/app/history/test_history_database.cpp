// The records database on a real SQLite file: its schema and the migration
// of a first-version file, files that are not ours or are damaged, a file
// of a newer Ovalis, a second Ovalis on the same folder, a folder an
// ordinary user may not write, and a full disk.
#include "HistoryFixture.h"
#include "history/HistoryQueries.h"
#include "history/HistorySchema.h"
#include "history/HistoryWriter.h"
#include "support/OrdinaryUser.h"
#include "support/ScratchFileSystems.h"

#include <QLockFile>

#include <fstream>
#include <optional>

#include <sys/wait.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace history;

namespace {

// Held as a path so that it can be joined to a folder with / and given a suffix through string().
const fs::path DbName = DatabaseFileName;

// One practice session of two drivers, as the view hands it over.
std::vector<Change> evening(SessionNumber session, const std::string& date, std::int32_t annasLap) {
    // The order is the one a session takes: its start, both cars' first crossings, a lap of each,
    // its end. The end carries a ready classification that is not worked out from the passages,
    // with Anna fixed in first place, so annasLap has to stay below Ben's 9000.
    std::vector<Change> changes;
    changes.push_back(
        SessionStart{session, "training", "", date + "T20:00:00.000", date, date + "/1/1000"});
    // A car's first crossing is lap 0 and has no lap time, as there is no earlier passage to
    // measure from.
    changes.push_back(Passage{session, 1, "Anna", 0, std::nullopt, 1000, date + "T20:00:01.000"});
    changes.push_back(Passage{session, 2, "Ben", 0, std::nullopt, 1200, date + "T20:00:01.200"});
    // The unit's clock follows the lap: with annasLap 8000 the passage is at 1000 + 8000 = 9000.
    // The wall clock text is fixed and does not move with it.
    changes.push_back(
        Passage{session, 1, "Anna", 1, annasLap, 1000 + annasLap, date + "T20:00:09.000"});
    changes.push_back(Passage{session, 2, "Ben", 1, 9000, 10200, date + "T20:00:10.200"});
    // Both drivers have one timed lap, so total and best are the same figure: annasLap for Anna,
    // 10200 - 1200 = 9000 for Ben.
    changes.push_back(SessionEnd{
        session,
        date + "T20:10:00.000",
        false,
        {{1, 1, "Anna", 1, annasLap, annasLap, false}, {2, 2, "Ben", 1, 9000, 9000, false}}});
    return changes;
}

// Gives every test a folder of its own and keeps what the last openIn said, so that a failed
// ASSERT can print the reason as text.
class HistoryDatabaseFile : public testing::Test {
protected:
    // Others may enter and read the folder but not write it. The ordinary-user test needs this:
    // that user has to reach the file in order to be refused the writing.
    HistoryDatabaseFile() { fs::permissions(temp.path(), fs::perms(0755)); }

    fs::path file() const { return temp.path() / DbName; }

    // Clearing first lets a test compare lines as a whole with what this one open said, even after
    // earlier opens in the same test.
    bool openIn(HistoryDatabase& db, const fs::path& folder, const std::string& track = "Strecke") {
        lines.clear();
        return db.open(folder, track, lines);
    }

    // A database of ours with an evening in it, closed again.
    void writeAnEvening() {
        // The database is local, so the folder is free again on return; while it lived, a second
        // HistoryDatabase would find the file in use. An ASSERT in here leaves this function alone
        // and does not stop the calling test.
        HistoryDatabase db;
        ASSERT_TRUE(openIn(db, temp.path())) << joined(lines);
        std::string problem;
        ASSERT_TRUE(db.write(evening(1, "2026-12-14", 8000), problem)) << problem;
    }

    TempFolder temp;
    std::vector<std::string> lines;
};

} // namespace

// Reads the marks through a second connection while the database is still open, so they are
// checked as they stand in the file and not as the writer remembers them.
TEST_F(HistoryDatabaseFile, ANewFileHasTheSchemaOurMarksAndWal) {
    HistoryDatabase db;
    ASSERT_TRUE(openIn(db, temp.path())) << joined(lines);
    EXPECT_TRUE(lines.empty()) << joined(lines);
    FileLook look(file());
    EXPECT_EQ(look.value(QStringLiteral("PRAGMA user_version")), std::to_string(SchemaVersion));
    EXPECT_EQ(look.value(QStringLiteral("PRAGMA application_id")), std::to_string(ApplicationId));
    // WAL is a mode SQLite stores in the file itself, which is why another connection can see it.
    EXPECT_EQ(look.value(QStringLiteral("PRAGMA journal_mode")), "wal");
    // The list is compared whole, so a table added to the schema has to be added here in
    // alphabetical place. An AUTOINCREMENT column would show up too, as SQLite then makes a table
    // of its own.
    EXPECT_EQ(
        look.column(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table' "
                                   "ORDER BY name")),
        (std::vector<std::string>{"classification", "drivers", "laps", "sessions", "tracks"}));
    // Opening alone enters the track; nothing has been written yet.
    EXPECT_EQ(look.column(QStringLiteral("SELECT name FROM tracks")),
              std::vector<std::string>{"Strecke"});
}

// Two evenings differ in Anna's lap alone, 8000 and then 7900. Her best must therefore move to the
// second date while Ben's equal 9000 stays with the first.
TEST_F(HistoryDatabaseFile, WrittenSessionsReadBackWithTheirClassificationAndBests) {
    HistoryDatabase db;
    ASSERT_TRUE(openIn(db, temp.path(), "Keller-Oval")) << joined(lines);
    std::string problem;
    ASSERT_TRUE(db.write(evening(1, "2026-12-14", 8000), problem)) << problem;
    ASSERT_TRUE(db.write(evening(2, "2026-12-15", 7900), problem)) << problem;
    const std::vector<HeldSession> sessions = sessionsOf(db.connection(), "2026-12-15");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].track, "Keller-Oval");
    // Two cars with two crossings apiece: lap 0 counts as a passage although it has no time.
    EXPECT_EQ(sessions[0].passages, 4);
    EXPECT_EQ(sessions[0].ended, "2026-12-15T20:10:00.000");
    ASSERT_EQ(sessions[0].rows.size(), 2u);
    EXPECT_EQ(sessions[0].rows[0], (ClassifiedRow{1, 1, "Anna", 1, 7900, 7900, false}));
    const std::vector<timing::LapMark> bests = db.bests();
    EXPECT_EQ(timing::topOf(bests), (std::vector<timing::LapMark>{{"Anna", 7900, {2026, 12, 15}},
                                                                  {"Ben", 9000, {2026, 12, 14}}}))
        << "Ben's 9.000 of both evenings: the first one's";
    EXPECT_EQ(eveningsHeld(db.connection()),
              (std::vector<std::string>{"2026-12-14", "2026-12-15"}));
    // One entry per evening. The 7900 of the second evening is expected at index 1, so the list
    // runs by date; sorted with the fastest first, 8000 would stand there.
    const std::vector<EveningBest> annas = historyOf(db.connection(), db.trackId(), "Anna");
    ASSERT_EQ(annas.size(), 2u);
    EXPECT_EQ(annas[1].lap, 7900);
}

// The trigger stops Ben's first passage, the third change of the batch. The session and Anna's
// crossing come before it, so empty tables afterwards show that the whole batch was rolled back.
TEST_F(HistoryDatabaseFile, ATransactionThatFailsKeepsNothingOfIt) {
    HistoryDatabase db;
    ASSERT_TRUE(openIn(db, temp.path())) << joined(lines);
    std::string problem;
    // Kept in a variable because the very same batch is given a second time once the trigger is
    // gone.
    std::vector<Change> changes = evening(1, "2026-12-14", 8000);
    FileLook look(file());
    // Another connection holds the write lock past the writer's patience?
    // Too slow for a suite: a broken statement fails the batch instead.
    ASSERT_TRUE(look.exec(QStringLiteral("CREATE TRIGGER no_ben BEFORE INSERT ON laps WHEN "
                                         "NEW.car = 2 BEGIN SELECT RAISE(ABORT, 'no Ben'); END")));
    EXPECT_FALSE(db.write(changes, problem));
    // The trigger's own text has to come through, which shows that the write failed for this
    // reason and not for another.
    EXPECT_NE(problem.find("no Ben"), std::string::npos) << problem;
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM sessions")), "0");
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM laps")), "0");
    ASSERT_TRUE(look.exec(QStringLiteral("DROP TRIGGER no_ben")));
    // The counts below of exactly 4 laps and 2 rows show that the second attempt neither left out
    // what the first had already tried nor wrote it twice.
    ASSERT_TRUE(db.write(changes, problem)) << "given again, it is written: " << problem;
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM laps")), "4");
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM classification")), "2");
}

TEST_F(HistoryDatabaseFile, AFirstVersionFileIsMigratedWithEveryLap) {
    {
        FileLook old(file());
        ASSERT_TRUE(old.opened());
        QString problem;
        // The first version's tables come from the real migration step 0 to 1, so the old schema
        // is not copied into the test.
        ASSERT_TRUE(migrate(old.db(), 0, 1, problem)) << problem.toStdString();
        // The inserts name no columns and so must fit the first version's tables as they were:
        // laps has no track and no struck here. Tracks and drivers go in before the rows that
        // refer to their ids. The application id is set by hand and compared with ApplicationId
        // below.
        for (const char* statement :
             {"PRAGMA application_id = 1331052876", "INSERT INTO tracks VALUES (1, 'Strecke')",
              "INSERT INTO drivers VALUES (1, 'Anna'), (2, 'Ben')",
              "INSERT INTO sessions VALUES (1, 1, 'race', 'Laps=3', '2026-11-03T20:00:00.000', "
              "'2026-11-03T20:05:00.000', 0, '2026-11-03')",
              "INSERT INTO laps VALUES (1, 1, 1, 1, 0, NULL, 1000, '2026-11-03T20:00:01.000'),"
              " (2, 1, 1, 1, 1, 7100, 8100, '2026-11-03T20:00:08.100'),"
              " (3, 1, 2, 2, 1, 6900, 8300, '2026-11-03T20:00:08.300')",
              "INSERT INTO classification VALUES (1, 1, 1, 1, 1, 7100, 7100, 1)"})
            ASSERT_TRUE(old.exec(QString::fromLatin1(statement))) << statement;
        // Makes sure that the setup is a version 1 file bearing our mark; otherwise what follows
        // would test something other than the migration.
        ASSERT_EQ(old.value(QStringLiteral("PRAGMA user_version")), "1");
        ASSERT_EQ(old.value(QStringLiteral("PRAGMA application_id")),
                  std::to_string(ApplicationId));
    }
    HistoryDatabase db;
    ASSERT_TRUE(openIn(db, temp.path())) << joined(lines);
    EXPECT_TRUE(lines.empty()) << joined(lines);
    FileLook look(file());
    EXPECT_EQ(look.value(QStringLiteral("PRAGMA user_version")), std::to_string(SchemaVersion));
    // The one session is on track 1, so its three laps each have to read 1.
    EXPECT_EQ(look.column(QStringLiteral("SELECT track FROM laps ORDER BY id")),
              (std::vector<std::string>{"1", "1", "1"}))
        << "every lap of the first version carries its session's track";
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = "
                                        "'laps_best'")),
              "1");
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM laps WHERE struck = 0")), "3")
        << "no lap of an older file is struck";
    // Ben's 6900 beats Anna's 7100, and both carry the date of the old session: laps written
    // before the migration count for the records like new ones.
    EXPECT_EQ(timing::topOf(db.bests()),
              (std::vector<timing::LapMark>{{"Ben", 6900, {2026, 11, 3}},
                                            {"Anna", 7100, {2026, 11, 3}}}));
    std::string problem;
    // The batch calls its session 1 although the file already has a session row with id 1. The new
    // lap must appear under its own date, and Anna and Ben must be found again as known drivers,
    // which keeps the bests at two entries.
    EXPECT_TRUE(db.write(evening(1, "2026-12-15", 6800), problem)) << problem;
    EXPECT_EQ(db.bests().size(), 2u);
    EXPECT_EQ(timing::topOf(db.bests()).front(), (timing::LapMark{"Anna", 6800, {2026, 12, 15}}));
}

// Every case puts an unusable file in place, opens the folder and expects the same outcome: one
// line giving the reason, the old file moved byte for byte under a new name, and an empty database
// that can be written.
TEST_F(HistoryDatabaseFile, FilesThatAreNotOursOrAreDamagedAreMovedAsideAndANewOneStarted) {
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* why;
    };
    // Writes garbage over part of a real database. The databases are closed before the bytes are
    // changed, so no open connection can write over the damage again.
    const auto damage = [this](std::uintmax_t at, std::size_t bytes) {
        writeAnEvening();
        // Enough pages that the damage lands inside the file, not past it.
        {
            HistoryDatabase db;
            ASSERT_TRUE(openIn(db, temp.path())) << joined(lines);
            std::string problem;
            // Sessions 2 to 59 give Anna laps of up to 8059, still below Ben's 9000, so the fixed
            // places of evening() hold.
            for (int session = 2; session < 60; ++session)
                ASSERT_TRUE(db.write(evening(session, "2026-12-14", 8000 + session), problem));
        }
        // Opened for reading as well as writing: with out alone the stream would cut the file to
        // nothing instead of changing bytes in the middle.
        std::fstream out(file(), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff(at));
        const std::string garbage(bytes, '\xA5');
        out.write(garbage.data(), std::streamsize(garbage.size()));
    };
    const Case cases[] = {
        {"a text file with a journal beside it",
         [this] {
             writeBytes(file().string(), "no database\n");
             // This is the name under which SQLite looks for the journal of the database. Left
             // where it was, the file would sit beside the new database as if it belonged to it.
             writeBytes(file().string() + "-wal", "an old journal\n");
         },
         "ist keine Datenbank"},
        {"an empty SQLite file of another program's version",
         [this] {
             // No table at all but a version without our application id: being empty does not make
             // a file ours to take over.
             FileLook other(file());
             other.exec(QStringLiteral("PRAGMA user_version = 7"));
         },
         "ist keine Datenbank von Ovalis"},
        {"another program's SQLite file",
         [this] {
             FileLook other(file());
             other.exec(QStringLiteral("CREATE TABLE notes (text TEXT)"));
         },
         "ist keine Datenbank von Ovalis"},
        {"another program's file with a version of its own",
         [this] {
             // Has both signs of a foreign owner, a table and a version, and must get the same
             // answer as a file with either one.
             FileLook other(file());
             other.exec(QStringLiteral("CREATE TABLE notes (text TEXT)"));
             other.exec(QStringLiteral("PRAGMA user_version = 7"));
         },
         "ist keine Datenbank von Ovalis"},
        {"a file of ours with damaged pages", [&] { damage(8192, 8192); }, "ist beschädigt"},
        {"a file of ours with a damaged header", [&] { damage(20, 60); }, "ist beschädigt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Also removes what the previous case moved aside; the count of exactly one moved file
        // further down depends on it.
        for (const std::string& name : filesOf(temp.path()))
            fs::remove(temp.path() / name);
        c.make();
        // Taken before the open, since the name belongs to the new database afterwards.
        const std::string before = readBytes(file().string());
        HistoryDatabase db;
        ASSERT_TRUE(openIn(db, temp.path())) << joined(lines);
        ASSERT_EQ(lines.size(), 1u) << joined(lines);
        EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];
        EXPECT_NE(
            lines[0].find("beiseitegelegt als " + (temp.path() / DbName).string() + ".beiseite-"),
            std::string::npos)
            << lines[0];
        // The journal files move under the same new name with their endings kept, so they are left
        // out here to find the database file alone.
        std::vector<std::string> aside;
        for (const std::string& name : filesOf(temp.path()))
            if (name.find(".beiseite-") != std::string::npos && !name.ends_with("-wal") &&
                !name.ends_with("-shm"))
                aside.push_back(name);
        ASSERT_EQ(aside.size(), 1u) << joined(filesOf(temp.path()));
        EXPECT_EQ(readBytes((temp.path() / aside[0]).string()), before) << "moved as it was";
        // Applies to the text file, the one case that planted a journal of its own.
        if (before == "no database\n") {
            EXPECT_EQ(readBytes((temp.path() / (aside[0] + "-wal")).string()), "an old journal\n")
                << "its journal went with it, not into the new file";
        }
        EXPECT_TRUE(db.bests().empty()) << "a new one is started";
        std::string problem;
        EXPECT_TRUE(db.write(evening(1, "2026-12-15", 7000), problem)) << problem;
    }
}

// A newer file is ours and in order, so it is not moved aside like a foreign one. The open fails,
// and the test compares the bytes and the folder's listing to see that nothing was touched.
TEST_F(HistoryDatabaseFile, ANewerOvalisFileIsRefusedAndLeftAsItIs) {
    {
        FileLook newer(file());
        newer.exec(QStringLiteral("PRAGMA application_id = %1").arg(ApplicationId));
        newer.exec(QStringLiteral("CREATE TABLE future (x)"));
        newer.exec(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion + 1));
    }
    const std::string before = readBytes(file().string());
    const std::vector<std::string> filesBefore = filesOf(temp.path());
    // In an optional so that the database can be destroyed before the folder is listed for the
    // last time.
    std::optional<HistoryDatabase> db(std::in_place);
    EXPECT_FALSE(openIn(*db, temp.path()));
    EXPECT_EQ(lines,
              std::vector<std::string>{file().string() + " ist von einem neueren Ovalis (Version " +
                                       std::to_string(SchemaVersion + 1) +
                                       "); sie bleibt unverändert, es gilt nur das Rennprotokoll"});
    EXPECT_EQ(readBytes(file().string()), before);
    std::string problem;
    // A write after the refused open has to fail as well, without creating or changing anything.
    EXPECT_FALSE(db->write(evening(1, "2026-12-15", 7000), problem));
    EXPECT_EQ(readBytes(file().string()), before);
    db.reset();
    EXPECT_EQ(filesOf(temp.path()), filesBefore) << "no journal, no lock left behind";
}

// Both databases live in this one process, so the lock has to keep out a second holder in the same
// process too and not just another program.
TEST_F(HistoryDatabaseFile, ASecondOvalisOnTheFolderFindsItInUse) {
    std::optional<HistoryDatabase> first(std::in_place);
    ASSERT_TRUE(openIn(*first, temp.path())) << joined(lines);
    HistoryDatabase second;
    EXPECT_FALSE(openIn(second, temp.path()));
    EXPECT_EQ(lines, std::vector<std::string>{file().string() +
                                              " wird schon von einem anderen Ovalis benutzt; es "
                                              "gilt nur das Rennprotokoll"});
    std::string problem;
    EXPECT_FALSE(second.write(evening(1, "2026-12-15", 7000), problem));
    // The refused open must not have disturbed the first holder, which goes on writing.
    EXPECT_TRUE(first->write(evening(1, "2026-12-15", 7000), problem)) << problem;
    first.reset();
    // The same object that was refused is used again: a refusal is no lasting state of a
    // HistoryDatabase.
    EXPECT_TRUE(openIn(second, temp.path())) << "free once the first has closed: " << joined(lines);
}

TEST_F(HistoryDatabaseFile, TheLockOfAKilledOvalisIsTakenOver) {
    // The child takes the lock and ends by _exit, which runs no destructors, so the lock file
    // stays behind with the pid of a process that is gone.
    const pid_t child = ::fork();
    if (child == 0) {
        QLockFile lock(QString::fromStdString((temp.path() / LockFileName).string()));
        ::_exit(lock.tryLock(0) ? 0 : 1); // gone without unlocking, as after kill -9
    }
    int status = 0;
    // Waiting has a second purpose: until the parent collects it, an ended child still occupies
    // its pid and the lock's owner would seem to be alive.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Without a lock file left behind there would be nothing to take over, and the open below
    // would prove nothing.
    ASSERT_TRUE(fs::exists(temp.path() / LockFileName));
    HistoryDatabase db;
    EXPECT_TRUE(openIn(db, temp.path())) << joined(lines);
}

// Covers three ways to be refused: a file that can be read but not written, an empty folder where
// none can be created, and a folder whose parent does not allow it to be made.
TEST_F(HistoryDatabaseFile, AFolderAnOrdinaryUserMayNotWriteLeavesTheRecordsClosed) {
    if (!canBecomeOrdinaryUser())
        GTEST_SKIP() << "only root can become another user";
    writeAnEvening();
    fs::create_directory(temp.path() / "empty");
    struct Case {
        const char* what;
        fs::path folder;
        const char* line;
    };
    const Case cases[] = {
        {"a folder with a file of ours", temp.path(), "kann nicht geöffnet werden"},
        {"an empty folder", temp.path() / "empty", "kann nicht geöffnet werden"},
        {"a folder it cannot make", temp.path() / "empty" / "races", "kann nicht angelegt werden"},
    };
    const std::vector<std::string> before = filesOf(temp.path());
    for (const Case& c : cases) {
        // The outcome comes back as a number, so a failure tells which step went wrong: 10 if the
        // database opened after all, 11 if the lines are not the expected one.
        const int code = asOrdinaryUser([&] {
            HistoryDatabase db;
            std::vector<std::string> said;
            if (db.open(c.folder, "Strecke", said))
                return 10;
            if (said.size() != 1 || said[0].find(c.line) == std::string::npos ||
                said[0].find("es gilt nur das Rennprotokoll") == std::string::npos)
                return 11;
            return 0;
        });
        EXPECT_EQ(code, 0) << c.what;
    }
    // A refused open must not leave a lock or a journal in either folder.
    EXPECT_EQ(filesOf(temp.path()), before);
    EXPECT_TRUE(filesOf(temp.path() / "empty").empty());
}

TEST_F(HistoryDatabaseFile, AFullDiskIsSaidOnceAndTheChangesWaitInOrder) {
    const std::string disk = (temp.path() / "disk").string();
    fs::create_directory(disk);
    // A small file system of its own can be filled quickly and without touching the real disk. It
    // is declared before the writer and so outlives it.
    const Mount mounted = mountSmallTmpfs(disk, "size=4m");
    if (!mounted.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (no mount namespace)";
    std::vector<std::string> said;
    HistoryWriter writer(disk, "Strecke", [&](const std::string& line) { said.push_back(line); });
    ASSERT_TRUE(writer.open()) << joined(said);
    writer.add(SessionStart{1, "training", "", "2026-12-15T20:00:00.000", "2026-12-15", "k"});
    // The session's start is written while there is still room, so later just the passages are
    // waiting and pending() can be compared with their number.
    ASSERT_TRUE(writer.flush()) << joined(said);
    fillUp(disk + "/filler");
    // Drivers with long names: pages the full disk cannot give.
    const auto longName = [](int n) { return std::to_string(n) + std::string(3000, 'x'); };
    int passages = 0;
    // The backlog grows from 40 to 80 to 120 while each flush fails. Still one line is expected,
    // not one per attempt.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40; ++i, ++passages)
            writer.add(Passage{1, 1, longName(passages), passages, std::nullopt, passages,
                               "2026-12-15T20:00:01.000"});
        EXPECT_FALSE(writer.flush()) << "round " << round;
    }
    ASSERT_EQ(said.size(), 1u) << "said once: " << joined(said);
    EXPECT_NE(said[0].find("Schreiben in " + disk + "/ovalis.sqlite fehlgeschlagen: "),
              std::string::npos)
        << said[0];
    EXPECT_NE(said[0].find("die Runden warten"), std::string::npos) << said[0];
    EXPECT_EQ(writer.pending(), std::size_t(passages));
    // Room again: one flush writes the whole backlog and announces it with a second line.
    fs::remove(disk + "/filler");
    EXPECT_TRUE(writer.flush());
    EXPECT_EQ(said.back(), disk + "/ovalis.sqlite wird wieder geschrieben");
    EXPECT_EQ(writer.pending(), 0u);
    FileLook look(fs::path(disk) / DbName);
    // The row ids follow the order of writing and the lap numbers the order of adding, so 0 to 119
    // in sequence shows that the failed rounds reordered nothing.
    const std::vector<std::string> order =
        look.column(QStringLiteral("SELECT lap_number FROM laps ORDER BY id"));
    ASSERT_EQ(order.size(), std::size_t(passages));
    for (int i = 0; i < passages; ++i)
        EXPECT_EQ(order[std::size_t(i)], std::to_string(i)) << "in the order given";
}

// A strike in the file, in one batch with what it moves or in a later one:
// the ghost is marked and counts for no figure, the car's later laps of the
// session one less, the one after it timed from the passage before it.
TEST_F(HistoryDatabaseFile, AStruckLapIsMarkedAndTheCarsLaterLapsCountWithoutIt) {
    const std::string day = "2026-12-15";
    // Builds a passage of session 1. The wall clock is the same for every one, since a strike
    // finds its passage by car and unit time.
    const auto lap = [&](int car, std::int32_t number, std::optional<std::int32_t> ms,
                         std::int32_t unit) {
        return Passage{1, car, car == 1 ? "Anna" : "Ben", number, ms, unit, day + "T20:00"};
    };
    const std::vector<Change> before = {
        SessionStart{1, "race", "Laps=9", day + "T20:00:00.000", day, day + "/1/1000"},
        lap(1, 0, std::nullopt, 1000),
        lap(2, 0, std::nullopt, 1100),
        lap(1, 1, 7000, 8000),
        lap(1, 2, 2000, 10000), // the ghost
        lap(2, 1, 8000, 9100),
    };
    // As counted before the strike, with the ghost at 10000 still in: 16000 - 10000 = 6000 as lap
    // 3, then 22500 - 16000 = 6500 as lap 4.
    const std::vector<Change> after = {lap(1, 3, 6000, 16000), lap(1, 4, 6500, 22500)};
    const Strike strike{1, 1, 10000, 0};
    struct Case {
        const char* what;
        std::vector<std::vector<Change>> batches;
    };
    // The same changes are split in three ways, and the file has to end up the same each time.
    std::vector<Change> all = before;
    all.insert(all.end(), after.begin(), after.end());
    std::vector<Change> withStrike = all;
    withStrike.push_back(strike);
    std::vector<Change> laterWithStrike = after;
    laterWithStrike.push_back(strike);
    const Case cases[] = {
        {"everything in one batch, the session's start too", {withStrike}},
        {"the ghost written, its strike later", {all, {strike}}},
        {"the ghost written, the laps after it with the strike", {before, laterWithStrike}},
    };
    for (const Case& c : cases) {
        // A new folder for each case, as all of them use session number 1 and count every row in
        // the table.
        TempFolder folder;
        HistoryDatabase db;
        ASSERT_TRUE(openIn(db, folder.path())) << joined(lines);
        std::string problem;
        for (const std::vector<Change>& batch : c.batches)
            ASSERT_TRUE(db.write(batch, problem)) << c.what << ": " << problem;
        FileLook look(folder.path() / DbName);
        // With the ghost out, the passage at 16000 is timed from 8000 and becomes lap 2 of 8000;
        // the last keeps its 6500 and becomes lap 3. The ghost's row keeps its number, so car 1
        // has two rows numbered 2 and lap numbers are not unique within a session.
        EXPECT_EQ(look.column(QStringLiteral(
                      "SELECT car || ' ' || lap_number || ' ' || ifnull(lap_ms, '-') || ' ' || "
                      "unit_ms || ' ' || struck FROM laps ORDER BY id")),
                  (std::vector<std::string>{"1 0 - 1000 0", "2 0 - 1100 0", "1 1 7000 8000 0",
                                            "1 2 2000 10000 1", "2 1 8000 9100 0",
                                            "1 2 8000 16000 0", "1 3 6500 22500 0"}))
            << c.what;
        // Neither the ghost's 2000 nor the 6000 measured from it may survive as Anna's best.
        EXPECT_EQ(timing::topOf(db.bests()),
                  (std::vector<timing::LapMark>{{"Anna", 6500, {2026, 12, 15}},
                                                {"Ben", 8000, {2026, 12, 15}}}))
            << c.what;
        const std::vector<EveningBest> annas = historyOf(db.connection(), db.trackId(), "Anna");
        ASSERT_EQ(annas.size(), 1u) << c.what;
        EXPECT_EQ(annas[0].lap, 6500) << c.what;
        ASSERT_TRUE(db.write({strike}, problem)) << problem;
        EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM laps WHERE struck = 1")), "1")
            << c.what << ": a strike given twice takes back no second lap";
        // No passage stands at 99999. The time 16000 does exist, but in session 1 and not in 7, so
        // the session has to be matched too. Neither makes the write fail.
        ASSERT_TRUE(db.write({Strike{1, 1, 99999, 0}, Strike{7, 1, 16000, 0}}, problem)) << problem;
        EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM laps WHERE struck = 1")), "1")
            << c.what << ": a passage or session the file does not hold changes nothing";
    }
}

// The unit's clock went back and came past the same time again: the
// session's log takes back the car's latest passage of that time, and so
// does the file.
TEST_F(HistoryDatabaseFile, AStrikeMarksTheLatestPassageOfItsTime) {
    HistoryDatabase db;
    ASSERT_TRUE(openIn(db, temp.path())) << joined(lines);
    const std::string day = "2026-12-15";
    std::string problem;
    ASSERT_TRUE(
        db.write({SessionStart{1, "training", "", day + "T20:00:00.000", day, "k"},
                  Passage{1, 1, "Anna", 0, std::nullopt, 1000, day + "T20:00:01"},
                  Passage{1, 1, "Anna", 1, 7000, 8000, day + "T20:00:08"},
                  Passage{1, 1, "Anna", 2, 5000, 8000, day + "T20:00:20"}, Strike{1, 1, 8000, 0}},
                 problem))
        << problem;
    FileLook look(file());
    // Both laps end at 8000 on the unit's clock, so time alone does not decide; the later row, the
    // lap of 5000, is the one struck.
    EXPECT_EQ(look.column(QStringLiteral("SELECT ifnull(lap_ms, '-') || ' ' || struck FROM laps "
                                         "ORDER BY id")),
              (std::vector<std::string>{"- 0", "7000 0", "5000 1"}));
}

TEST(HistoryWriterBound, TheWaitingChangesHoldAnEveningButNotADay) {
    // Eight cars at a lap each four seconds.
    constexpr std::size_t PerHour = 8 * 3600 / 4;
    // That is 7200 passages an hour, so the bound has to lie between 36000 and 172800.
    EXPECT_GE(HistoryWriter::MaxPending, 5 * PerHour) << "an evening of a full disk";
    EXPECT_LE(HistoryWriter::MaxPending, 24 * PerHour) << "memory for a day at most";
}

// The writer is filled before it is opened. The start and MaxPending + 5 passages make six changes
// too many, so passages 0 to 5 go and 6 is the lowest lap left. The start is older than all of
// them but must stay, as the passages belong to its session.
TEST_F(HistoryDatabaseFile, WaitingChangesAreBoundedByDroppingTheOldestPassages) {
    std::vector<std::string> said;
    HistoryWriter writer(temp.path(), "Strecke",
                         [&](const std::string& line) { said.push_back(line); });
    writer.add(SessionStart{1, "training", "", "2026-12-15T20:00:00.000", "2026-12-15", "k"});
    for (std::size_t i = 0; i < HistoryWriter::MaxPending + 5; ++i)
        writer.add(Passage{1, 1, "Anna", std::int32_t(i), std::nullopt, std::int32_t(i), "t"});
    EXPECT_EQ(writer.pending(), HistoryWriter::MaxPending);
    ASSERT_TRUE(writer.open()) << joined(said);
    ASSERT_TRUE(writer.flush()) << joined(said);
    FileLook look(temp.path() / DbName);
    EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM sessions")), "1")
        << "the session's start stays";
    EXPECT_EQ(look.value(QStringLiteral("SELECT min(lap_number) FROM laps")), "6")
        << "the oldest passages went";
}

OVALIS_HISTORY_TEST_MAIN
