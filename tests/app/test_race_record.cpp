// The race record's file on a real file system: one file per race, one line
// per passage written at once, empty files removed, and every failure
// (a folder that cannot be made, a full disk, a read-only folder) reported
// once per race while the lines wait and are written, in order and without
// a gap, when writing works again.
//
// The clock is fixed and the time zone is UTC, so file names and times are
// known. Read-only folders are tried as an ordinary user (uid 65534) in a
// forked child; full disks are small tmpfs mounts (see ScratchMounts.h).
#include "EventLoop.h"
#include "OrdinaryUser.h"
#include "RaceRecord.h"
#include "ScratchFileSystems.h"
#include "TempFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using record::RaceRecord;
using std::chrono::system_clock;

namespace {

// 2026-12-15 20:04:31 UTC.
const system_clock::time_point RaceStart = system_clock::from_time_t(1797365071);

const std::string Header = "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms\r\n";

// Runs body as the ordinary user (OrdinaryUser.h) and returns what it
// reported as failures (empty when all held), or why the child failed.
std::string asNobody(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    const int code = asOrdinaryUser([&] {
        ::close(pipeFds[0]);
        const std::string result = body();
        return ::write(pipeFds[1], result.data(), result.size()) == ssize_t(result.size()) ? 0 : 1;
    });
    ::close(pipeFds[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    if (code != 0)
        result += " (the child ended with " + std::to_string(code) + ")";
    return result;
}

class RaceRecordFile : public testing::Test {
protected:
    RaceRecordFile() {
        // Ordinary users must reach the folder (mkdtemp makes it 0700).
        fs::permissions(temp.path(), fs::perms(0755));
    }

    std::unique_ptr<RaceRecord> makeRecord(const fs::path& folder) {
        return std::make_unique<RaceRecord>(
            folder, [this](const std::string& line) { reports.push_back(line); },
            [this] { return now; });
    }

    // A passage of the car: its next timestamp, lap count and best lap as
    // the table would hold them after the evaluation.
    void pass(RaceRecord& record, int car, std::int32_t unitTime, std::int32_t laps,
              std::optional<std::int32_t> best = std::nullopt, const std::string& driver = "Ann") {
        timing::TCars table;
        table.PassTime = table.PrevPassTime = unitTime;
        table.LapCount = laps;
        table.BestLap = best.value_or(timing::NoBestLap);
        table.HasBestLap = best.has_value();
        record.passage(car, table, driver);
        now += std::chrono::milliseconds(400);
    }

    // The lines n passages of car 1 give, 8000 ms apart, as pass() makes them.
    static std::string expectedLines(int count, int firstIndex = 0) {
        std::string lines;
        for (int i = firstIndex; i < firstIndex + count; ++i) {
            timing::RecordedPassage p;
            const auto at = RaceStart + std::chrono::milliseconds(400 * i);
            const std::time_t seconds = system_clock::to_time_t(at);
            std::tm tm{};
            ::gmtime_r(&seconds, &tm);
            p.wallClock = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,      tm.tm_hour,
                           tm.tm_min,         tm.tm_sec,     (400 * i) % 1000};
            p.car = 1;
            p.driver = "Ann";
            p.unitTime = 1000 + 8000 * i;
            if (i > 0)
                p.lap = 8000;
            p.lapCount = i;
            lines += timing::recordLine(p);
        }
        return lines;
    }
    void passMany(RaceRecord& record, int count, int firstIndex = 0) {
        for (int i = firstIndex; i < firstIndex + count; ++i)
            pass(record, 1, 1000 + 8000 * i, i);
    }

    // A small tmpfs at `disk`, in the test's own mount namespace.
    Mount mountDisk(const char* size) {
        fs::create_directory(disk);
        return mountSmallTmpfs(disk, size);
    }

    // A race on `disk` with ten passages, then the disk filled up.
    std::unique_ptr<RaceRecord> raceUntilTheDiskIsFull() {
        auto record = makeRecord(disk);
        record->startRace();
        passMany(*record, 10);
        fillUp(disk + "/filler");
        return record;
    }

    TempFolder temp;
    const std::string disk = temp.file("disk");
    system_clock::time_point now = RaceStart;
    std::vector<std::string> reports;
};

} // namespace

TEST_F(RaceRecordFile, WithoutAFolderNothingIsWritten) {
    const auto record = makeRecord({});
    EXPECT_FALSE(record->enabled());
    record->startRace();
    pass(*record, 1, 1000, 0);
    record->finish();
    EXPECT_EQ(record->file(), fs::path());
    EXPECT_TRUE(namesIn(temp.path()).empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(RaceRecordFile, OneLinePerPassageInAFileNamedAfterTheRacesStart) {
    const fs::path folder = temp.path() / "races" / "club";
    const auto record = makeRecord(folder);
    record->startRace();
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"2026-12-15_20-04-31.csv"})
        << "missing folders are made, the file is there from the reset on";
    EXPECT_EQ(readBytes(record->file().string()), Header) << "the header is in the file at once";

    pass(*record, 1, 123456, 0, std::nullopt, "Smith, Ann");
    pass(*record, 5, 7000, 0, std::nullopt, "");
    pass(*record, 1, 131456, 1);
    pass(*record, 1, 138956, 2, 7500);
    EXPECT_EQ(readBytes(record->file().string()),
              Header + "2026-12-15T20:04:31.000,1,\"Smith, Ann\",123456,,0,\r\n"
                       "2026-12-15T20:04:31.400,5,,7000,,0,\r\n"
                       "2026-12-15T20:04:31.800,1,Ann,131456,8000,1,\r\n"
                       "2026-12-15T20:04:32.200,1,Ann,138956,7500,2,7500\r\n")
        << "each line is in the file as soon as the passage is recorded";
    record->finish();
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"2026-12-15_20-04-31.csv"});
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
    const std::string second = "2026-12-15_20-04-31_2.csv";
    const std::vector<Step> steps = {
        {"a race starts", [&] { record->startRace(); }, {first}},
        {"a reset without a passage removes the empty file", [&] { record->startRace(); }, {first}},
        {"a passage", [&] { pass(*record, 1, 1000, 0); }, {first}},
        {"a reset in the same second takes a suffix",
         [&] { record->startRace(); },
         {first, second}},
        {"closing removes an empty file", [&] { record->finish(); }, {first}},
        {"closing again changes nothing", [&] { record->finish(); }, {first}},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(namesIn(temp.path()), step.files) << step.what;
    }
    EXPECT_EQ(readBytes(temp.file(first)), Header + expectedLines(1));
}

TEST_F(RaceRecordFile, AFileOfTheSameNameIsNeverOverwritten) {
    writeBytes(temp.file("2026-12-15_20-04-31.csv"), "kept");
    writeBytes(temp.file("2026-12-15_20-04-31_2.csv"), "kept too");
    const auto record = makeRecord(temp.path());
    record->startRace();
    passMany(*record, 1);
    EXPECT_EQ(record->file().filename(), "2026-12-15_20-04-31_3.csv");
    record->finish();
    EXPECT_EQ(readBytes(temp.file("2026-12-15_20-04-31.csv")), "kept");
    EXPECT_EQ(readBytes(temp.file("2026-12-15_20-04-31_2.csv")), "kept too");
}

TEST_F(RaceRecordFile, AKilledProgramLosesNoLineItHadRecorded) {
    const fs::path folder = temp.path();
    const pid_t child = ::fork();
    if (child == 0) {
        // No finish, no destructor, no sync: the lines are in the kernel.
        auto* record = makeRecord(folder).release();
        record->startRace();
        passMany(*record, 50);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readBytes(temp.file("2026-12-15_20-04-31.csv")), Header + expectedLines(50));
}

TEST_F(RaceRecordFile, SyncsAtMostOnceASecond) {
    const auto record = makeRecord(temp.path());
    record->startRace();
    runEventLoop(50);
    const int afterStart = record->syncCount();
    EXPECT_LE(afterStart, 1);
    passMany(*record, 20);
    runEventLoop(300);
    EXPECT_EQ(record->syncCount(), afterStart) << "twenty passages within the second: no sync";
    QElapsedTimer clock;
    clock.start();
    while (record->syncCount() == afterStart && clock.elapsed() < 5000)
        runEventLoop(20);
    EXPECT_EQ(record->syncCount(), afterStart + 1) << "one sync for all of them";
    runEventLoop(1200);
    EXPECT_EQ(record->syncCount(), afterStart + 1) << "nothing new, no sync";
}

TEST_F(RaceRecordFile, FullDiskIsReportedOnceAndTheRecordResumesWithoutAGap) {
    const Mount tmpfs = mountDisk("size=16k");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (no mount namespace)";
    const auto record = raceUntilTheDiskIsFull();
    // The file's page still has room: the next lines fill it, the line at
    // its end is written in part, and the rest wait.
    passMany(*record, 200, 10);
    const std::string written = readBytes(record->file().string());
    const std::string all = Header + expectedLines(210);
    ASSERT_LT(written.size(), all.size()) << "the disk filled up";
    EXPECT_EQ(written, all.substr(0, written.size())) << "what is in the file is a prefix";
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("Rennprotokoll: Schreiben in " + record->file().string() +
                                   " fehlgeschlagen: ",
                               0),
              0u)
        << reports[0];
    record->retry();
    EXPECT_EQ(reports.size(), 1u) << "once per race";

    fs::remove(disk + "/filler");
    passMany(*record, 5, 210);
    // The next attempt is the timer's, within a second.
    QElapsedTimer clock;
    clock.start();
    while (record->pendingBytes() > 0 && clock.elapsed() < 5000)
        runEventLoop(50);
    EXPECT_EQ(readBytes(record->file().string()), Header + expectedLines(215))
        << "with space again, every waiting line is written in order";
    EXPECT_EQ(record->pendingBytes(), 0u);

    // The next race reports its own failure again.
    record->startRace();
    fillUp(disk + "/filler2");
    passMany(*record, 200);
    EXPECT_EQ(reports.size(), 2u);
    record->finish();
}

TEST_F(RaceRecordFile, FullDiskFromTheStartLeavesNoEmptyFileOrResumesWithTheHeader) {
    const Mount tmpfs = mountDisk("size=16k");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (no mount namespace)";
    fillUp(disk + "/filler");
    {
        const auto given = makeRecord(disk);
        given->startRace();
        passMany(*given, 3);
    }
    EXPECT_EQ(namesIn(disk), std::vector<std::string>{"filler"}) << "nothing came of that race";
    reports.clear();
    now = RaceStart;

    const auto record = makeRecord(disk);
    record->startRace();
    passMany(*record, 3);
    ASSERT_EQ(reports.size(), 1u);
    fs::remove(disk + "/filler");
    record->retry(); // what the timer does once a second
    EXPECT_EQ(readBytes(record->file().string()), Header + expectedLines(3));
}

TEST_F(RaceRecordFile, WaitingLinesAreBoundedAndTheFileStaysWholeLines) {
    // Room for more than the bound once the filler is gone.
    const Mount tmpfs = mountDisk("size=3m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (no mount namespace)";
    const auto record = raceUntilTheDiskIsFull();
    const int many = int(RaceRecord::MaxPendingBytes / 40); // more than the bound holds
    passMany(*record, many, 10);
    EXPECT_LE(record->pendingBytes(), RaceRecord::MaxPendingBytes + 100);
    fs::remove(disk + "/filler");
    record->retry();
    ASSERT_EQ(record->pendingBytes(), 0u);
    record->finish();

    // Header, the lines before the disk filled, then the newest ones: every
    // line whole and one of those recorded.
    const std::string file = readBytes(record->file().string());
    const std::string all = expectedLines(10 + many);
    ASSERT_EQ(file.rfind(Header + expectedLines(10), 0), 0u);
    std::size_t at = Header.size();
    std::size_t lines = 0;
    std::size_t lastFound = 0;
    while (at < file.size()) {
        const std::size_t end = file.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "a line cut short at byte " << at;
        const std::string line = file.substr(at, end + 2 - at);
        const std::size_t found = all.find(line, lastFound);
        ASSERT_NE(found, std::string::npos) << "not a recorded line, or out of order: " << line;
        lastFound = found + line.size();
        at = end + 2;
        ++lines;
    }
    EXPECT_EQ(lastFound, all.size()) << "the newest line is the last";
    EXPECT_LT(lines, std::size_t(10 + many)) << "the oldest waiting lines were given up";
    EXPECT_GT(file.size(), RaceRecord::MaxPendingBytes / 2);
}

TEST_F(RaceRecordFile, ReadOnlyOrUncreatableFolderAsAnOrdinaryUser) {
    struct Case {
        const char* what;
        std::string folder;      // as the record is told
        std::string fixFolder;   // what the user then opens for writing
        const char* reasonStart; // of the report, after "Rennprotokoll: "
    };
    const std::string closed = temp.file("closed");
    const std::string parent = temp.file("parent");
    const std::vector<Case> cases = {
        {"a folder the user may not write in", closed, closed, "Datei "},
        {"a folder that cannot be created", parent + "/races", parent, "Ordner "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directory(c.fixFolder);
        ASSERT_EQ(::chown(c.fixFolder.c_str(), OrdinaryUserId, OrdinaryGroupId), 0);
        fs::permissions(c.fixFolder, fs::perms(0555));
        const std::string failures = asNobody([&]() -> std::string {
            std::string failed;
            const auto record = makeRecord(c.folder);
            record->startRace();
            passMany(*record, 3);
            if (reports.size() != 1 ||
                reports[0].rfind(std::string("Rennprotokoll: ") + c.reasonStart, 0) != 0 ||
                reports[0].find("Permission denied") == std::string::npos)
                failed += "expected one report, got " + std::to_string(reports.size()) + ": " +
                          (reports.empty() ? "" : reports[0]) + "; ";
            if (fs::exists(c.folder) && !namesIn(c.folder).empty())
                failed += "a file appeared; ";
            // The user opens the folder; the record catches up on its own.
            fs::permissions(c.fixFolder, fs::perms(0755));
            record->retry();
            passMany(*record, 2, 3);
            if (readBytes(record->file().string()) != Header + expectedLines(5))
                failed +=
                    "not resumed without a gap: '" + readBytes(record->file().string()) + "'; ";
            if (reports.size() != 1)
                failed += "reported again; ";
            return failed;
        });
        EXPECT_EQ(failures, "");
    }
}

int main(int argc, char** argv) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
