// The race record where Linux lets a test build the trouble: a killed
// program, full disks (small tmpfs mounts), folders an ordinary user may not
// write (uid 65534 in a forked child), and the system's reasons in the
// user's language. Every failure is reported once per race while the lines
// wait, and written in order, after the header, when writing works again.
#include "RaceRecordFixture.h"
#include "support/OrdinaryUser.h"
#include "support/ScratchFileSystems.h"

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <tuple>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs body in a forked child (as the ordinary user when asked) and returns
// what it found wrong (empty when all held), or why the child failed.
std::string inChild(const std::function<std::string()>& body, bool asNobody) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "no pipe";
    auto child = [&] {
        ::close(pipeFds[0]);
        const std::string result = body();
        return ::write(pipeFds[1], result.data(), result.size()) == ssize_t(result.size()) ? 0 : 1;
    };
    int code = 0;
    if (asNobody) {
        code = asOrdinaryUser(child);
    } else if (const pid_t pid = ::fork(); pid == 0) {
        ::_exit(child());
    } else {
        int status = 0;
        ::waitpid(pid, &status, 0);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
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

class RaceRecordDisk : public RaceRecordFixture {
protected:
    RaceRecordDisk() {
        // Ordinary users must reach the folder (mkdtemp makes it 0700).
        fs::permissions(temp.path(), fs::perms(0755));
    }

    // A small tmpfs at `disk`, in the test's own mount namespace.
    Mount mountDisk(const char* options) {
        fs::create_directory(disk);
        return mountSmallTmpfs(disk, options);
    }

    // A race on `disk` with ten passages, then the disk filled up.
    std::unique_ptr<RaceRecord> raceUntilTheDiskIsFull() {
        auto record = makeRecord(disk);
        newRace(*record);
        passMany(*record, 10);
        fillUp(disk + "/filler");
        return record;
    }

    // The race on the full disk, on until a line is cut short: that line
    // is half in the file. recorded: how many passages in all.
    std::unique_ptr<RaceRecord> raceUntilALineIsHalfWritten(int& recorded) {
        auto record = raceUntilTheDiskIsFull();
        recorded = 10;
        while (readBytes(record->file().string()).back() == '\n' && recorded < 1000)
            passMany(*record, 1, recorded++);
        if (readBytes(record->file().string()).back() == '\n')
            ADD_FAILURE() << "the disk never filled up in the middle of a line";
        return record;
    }

    // Header, the lines before the disk filled, then the newest ones: every
    // line whole and one of those recorded, in order. Returns how many.
    static std::size_t expectWholeLinesInOrder(const std::string& file, const std::string& all) {
        EXPECT_EQ(file.rfind(Header, 0), 0u) << "the header first";
        std::size_t at = Header.size();
        std::size_t lines = 0;
        std::size_t lastFound = 0;
        while (at < file.size()) {
            const std::size_t end = file.find("\r\n", at);
            if (end == std::string::npos) {
                ADD_FAILURE() << "a line cut short at byte " << at;
                break;
            }
            const std::string line = file.substr(at, end + 2 - at);
            const std::size_t found = all.find(line, lastFound);
            if (found == std::string::npos) {
                ADD_FAILURE() << "not a recorded line, or out of order: " << line;
                break;
            }
            lastFound = found + line.size();
            at = end + 2;
            ++lines;
        }
        EXPECT_EQ(lastFound, all.size()) << "the newest line is the last";
        return lines;
    }

    const std::string disk = temp.file("disk");
};

} // namespace

TEST_F(RaceRecordDisk, AKilledProgramLosesNoLineItHadRecorded) {
    const fs::path folder = temp.path();
    const pid_t child = ::fork();
    if (child == 0) {
        // No finish, no destructor, no sync: the lines are in the kernel.
        auto* record = makeRecord(folder).release();
        newRace(*record);
        passMany(*record, 50);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readBytes(temp.file("2026-12-15_20-04-31.csv")), Header + expectedLines(50));
}

TEST_F(RaceRecordDisk, FullDiskIsReportedOnceAndTheRecordResumesWithoutAGap) {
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
    EXPECT_EQ(reports[0].rfind("Schreiben in " + record->file().string() + " fehlgeschlagen: ", 0),
              0u)
        << reports[0];
    advance(*record, milliseconds(1000));
    EXPECT_EQ(reports.size(), 1u) << "once per race";

    fs::remove(disk + "/filler");
    passMany(*record, 5, 210);
    EXPECT_GT(record->pendingBytes(), 0u) << "a tick does not retry after a failure";
    advance(*record, milliseconds(1000)); // the next scheduled attempt
    EXPECT_EQ(readBytes(record->file().string()), Header + expectedLines(215))
        << "with space again, every waiting line is written in order";
    EXPECT_EQ(record->pendingBytes(), 0u);

    // The next race reports its own failure again.
    newRace(*record);
    fillUp(disk + "/filler2");
    passMany(*record, 200);
    EXPECT_EQ(reports.size(), 2u);
    record->finish();
}

TEST_F(RaceRecordDisk, FullDiskFromTheStartLeavesNoEmptyFileOrResumesWithTheHeader) {
    const Mount tmpfs = mountDisk("size=16k");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (no mount namespace)";
    fillUp(disk + "/filler");
    {
        const auto given = makeRecord(disk);
        newRace(*given);
        passMany(*given, 3);
    }
    EXPECT_EQ(namesIn(disk), std::vector<std::string>{"filler"}) << "nothing came of that race";
    reports.clear();
    now = RaceStart;

    const auto record = makeRecord(disk);
    newRace(*record);
    passMany(*record, 3);
    ASSERT_EQ(reports.size(), 1u);
    fs::remove(disk + "/filler");
    advance(*record, milliseconds(1000));
    EXPECT_EQ(readBytes(record->file().string()), Header + expectedLines(3));
}

TEST_F(RaceRecordDisk, WaitingLinesAreBoundedAndTheFileStaysWholeLines) {
    // Room for more than the bound once the filler is gone.
    const Mount tmpfs = mountDisk("size=3m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (no mount namespace)";
    const auto record = raceUntilTheDiskIsFull();
    const int many = int(RaceRecord::MaxPendingBytes / 40); // more than the bound holds
    passMany(*record, many, 10);
    EXPECT_LE(record->pendingBytes(), RaceRecord::MaxPendingBytes + 100);
    fs::remove(disk + "/filler");
    advance(*record, milliseconds(1000));
    ASSERT_EQ(record->pendingBytes(), 0u);
    record->finish();

    const std::string file = readBytes(record->file().string());
    ASSERT_EQ(file.rfind(Header + expectedLines(10), 0), 0u);
    const std::size_t lines = expectWholeLinesInOrder(file, expectedLines(10 + many));
    EXPECT_LT(lines, std::size_t(10 + many)) << "the oldest waiting lines were given up";
    EXPECT_GT(file.size(), RaceRecord::MaxPendingBytes / 2);
}

// The disk fills in the middle of a line: that line is half in the file.
// More than the bound then waits; the oldest waiting lines go, but not the
// half-written one, whose rest must follow its first half.
TEST_F(RaceRecordDisk, OverTheBoundTheLineHalfInTheFileIsKept) {
    const Mount tmpfs = mountDisk("size=3m");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (no mount namespace)";
    int recorded = 0;
    const auto record = raceUntilALineIsHalfWritten(recorded);
    const std::string halfWritten = readBytes(record->file().string());
    const std::string all = Header + expectedLines(recorded);
    ASSERT_EQ(halfWritten, all.substr(0, halfWritten.size()));
    const int many = int(RaceRecord::MaxPendingBytes / 40);
    passMany(*record, many, recorded);
    fs::remove(disk + "/filler");
    advance(*record, milliseconds(1000));
    ASSERT_EQ(record->pendingBytes(), 0u);

    const std::string file = readBytes(record->file().string());
    const std::size_t lineEnd = all.find("\r\n", halfWritten.size()) + 2;
    const std::size_t from = halfWritten.rfind("\r\n") + 2;
    EXPECT_EQ(file.compare(0, from, all, 0, from), 0) << "the whole lines before it stay";
    EXPECT_EQ(file.substr(from, lineEnd - from), all.substr(from, lineEnd - from))
        << "the half line completed";
    expectWholeLinesInOrder(file, expectedLines(recorded + many));
}

// The file is deleted while a line is half in it: that line, and every one
// since the file was last seen, goes to the new file, and the bytes of the
// half line count as waiting again.
TEST_F(RaceRecordDisk, AHalfWrittenLineMovedToANewFileIsCountedAsWaiting) {
    const Mount tmpfs = mountDisk("size=16k");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (no mount namespace)";
    int recorded = 0;
    const auto record = raceUntilALineIsHalfWritten(recorded);
    const fs::path first = record->file();
    fs::remove(first);
    // The sync finds it gone; closing it gives its space back, so the new
    // file takes what waits, the half line in full.
    advance(*record, milliseconds(1000));
    ASSERT_EQ(reports.size(), 2u) << "the full disk, then the lost file";
    EXPECT_NE(record->file(), fs::path());
    fs::remove(disk + "/filler");
    advance(*record, milliseconds(1000));
    EXPECT_EQ(record->pendingBytes(), 0u);
    EXPECT_EQ(readBytes(record->file().string()), Header + expectedLines(recorded));
}

TEST_F(RaceRecordDisk, ADiskFullFromTheNextRacesStartKeepsItsHeaderPastTheBound) {
    // No inode left: the next race's file cannot even be made, after a
    // race that did write; then more than the bound of lines waits.
    const Mount tmpfs = mountDisk("size=3m,nr_inodes=8");
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (no mount namespace)";
    const auto record = makeRecord(disk);
    newRace(*record);
    passMany(*record, 3);
    std::vector<std::string> fillers;
    for (int i = 0; i < 16; ++i) {
        const std::string name = disk + "/filler" + std::to_string(i);
        if (::mknod(name.c_str(), S_IFREG | 0644, 0) != 0)
            break;
        fillers.push_back(name);
    }
    now = RaceStart;
    newRace(*record);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("kann nicht angelegt werden"), std::string::npos) << reports[0];
    const int many = int(RaceRecord::MaxPendingBytes / 40);
    passMany(*record, many);
    ASSERT_FALSE(fillers.empty());
    fs::remove(fillers.back());
    advance(*record, milliseconds(1000));
    ASSERT_EQ(record->pendingBytes(), 0u);
    record->finish();
    EXPECT_EQ(record->file().filename(), "2026-12-15_20-04-31_2.csv");
    const std::string file = readBytes(record->file().string());
    const std::size_t lines = expectWholeLinesInOrder(file, expectedLines(many));
    EXPECT_LT(lines, std::size_t(many)) << "the oldest waiting lines were given up";
    EXPECT_GT(file.size(), RaceRecord::MaxPendingBytes / 2);
}

TEST_F(RaceRecordDisk, ReadOnlyOrUncreatableFolderAsAnOrdinaryUser) {
    if (!canBecomeOrdinaryUser())
        GTEST_SKIP() << "only root can become another user";
    struct Case {
        const char* what;
        std::string folder;      // as the record is told
        std::string fixFolder;   // what the user then opens for writing
        const char* reasonStart; // of the report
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
        const std::string failures = inChild(
            [&]() -> std::string {
                std::string failed;
                const auto record = makeRecord(c.folder);
                newRace(*record);
                passMany(*record, 3);
                if (reports.size() != 1 || reports[0].rfind(c.reasonStart, 0) != 0 ||
                    reports[0].find("Permission denied") == std::string::npos)
                    failed += "expected one report, got " + std::to_string(reports.size()) + ": " +
                              (reports.empty() ? "" : reports[0]) + "; ";
                if (fs::exists(c.folder) && !namesIn(c.folder).empty())
                    failed += "a file appeared; ";
                // The user opens the folder; the record catches up on its own.
                fs::permissions(c.fixFolder, fs::perms(0755));
                advance(*record, milliseconds(1000));
                passMany(*record, 2, 3);
                if (readBytes(record->file().string()) != Header + expectedLines(5))
                    failed +=
                        "not resumed without a gap: '" + readBytes(record->file().string()) + "'; ";
                if (reports.size() != 1)
                    failed += "reported again; ";
                return failed;
            },
            true);
        EXPECT_EQ(failures, "");
    }
}

// The record folder follows links as the session file does: in a start
// folder that anyone may write, another user's "races" link (or a link of
// theirs further along the way) would put the race files where they chose.
// Only the running user's and root's links are followed, at every step.
TEST_F(RaceRecordDisk, OnlyTheRunningUsersOrRootsLinksLeadToTheRecordFolder) {
    if (!canBecomeOrdinaryUser())
        GTEST_SKIP() << "only root can become another user";
    constexpr uid_t Root = 0;
    constexpr uid_t Racer = OrdinaryUserId;
    constexpr uid_t OtherUser = OrdinaryUserId - 1;
    struct Case {
        const char* what;
        bool asRacer;
        const char* named; // the folder, below the start folder
        // Links made below the start folder: name, target, owner.
        std::vector<std::tuple<std::string, std::string, uid_t>> links;
        const char* foreign; // the link that is refused, below the start folder; null: followed
    };
    const std::vector<Case> cases = {
        {"root, another user's races link",
         false,
         "races",
         {{"races", "elsewhere", Racer}},
         "races"},
        {"the racer, another user's races link",
         true,
         "races",
         {{"races", "elsewhere", OtherUser}},
         "races"},
        {"root, its own races link", false, "races", {{"races", "elsewhere", Root}}, nullptr},
        {"the racer, its own races link", true, "races", {{"races", "elsewhere", Racer}}, nullptr},
        {"the racer, root's races link", true, "races", {{"races", "elsewhere", Root}}, nullptr},
        {"the racer, another user's link to a folder above it",
         true,
         "club/races",
         {{"club", "elsewhere", OtherUser}},
         "club"},
        {"the racer, its own link through another user's folder link",
         true,
         "races",
         {{"races", "nb/dir", Racer}, {"nb/dir", "../elsewhere", OtherUser}},
         "nb/dir"},
        {"root, its own link through another user's folder link",
         false,
         "races",
         {{"races", "nb/dir", Root}, {"nb/dir", "../elsewhere", Racer}},
         "nb/dir"},
        {"the racer, its own link through its own folder link",
         true,
         "races",
         {{"races", "nb/dir", Racer}, {"nb/dir", "../elsewhere", Racer}},
         nullptr},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string start = temp.file("start" + std::to_string(number++));
        fs::create_directories(start + "/elsewhere");
        fs::create_directories(start + "/nb");
        for (const char* folder : {"", "/elsewhere", "/nb"})
            ASSERT_EQ(::chmod((start + folder).c_str(), 0777), 0);
        for (const auto& [name, target, owner] : c.links) {
            fs::create_symlink(target, start + "/" + name);
            ASSERT_EQ(::lchown((start + "/" + name).c_str(), owner, owner), 0);
        }
        const std::string folder = start + "/" + c.named;
        reports.clear();
        const std::string failures = inChild(
            [&]() -> std::string {
                const auto record = makeRecord(folder);
                newRace(*record);
                passMany(*record, 2);
                record->finish();
                const std::string expected =
                    c.foreign
                        ? "Ordner " + folder + " kann nicht angelegt werden: " + start + "/" +
                              c.foreign + " ist ein Verweis eines anderen Benutzers: nicht gefolgt"
                        : "";
                if ((reports.empty() ? "" : reports[0]) != expected || reports.size() > 1)
                    return "reported " + std::to_string(reports.size()) + ": '" +
                           (reports.empty() ? "" : reports[0]) + "'";
                return "";
            },
            c.asRacer);
        EXPECT_EQ(failures, "");
        const std::string made =
            start + "/elsewhere" + (c.named == std::string("races") ? "" : "/races");
        const std::vector<std::string> files =
            fs::exists(made) ? namesIn(made) : std::vector<std::string>{};
        EXPECT_EQ(files.size(), c.foreign ? 0u : 1u) << "race files where the links lead";
    }
}

// The reason comes from the system in the language the user's locale names,
// as the window sets it at start-up (German on a German desktop). The German
// locale is built for this test alone, in a folder of its own.
TEST_F(RaceRecordDisk, TheSystemsReasonFollowsTheUsersLanguage) {
    const std::string locales = temp.file("locales");
    fs::create_directory(locales);
    const std::string build =
        "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (!fs::exists("/usr/share/locale/de/LC_MESSAGES/libc.mo") || std::system(build.c_str()) != 0)
        GTEST_SKIP() << "needs localedef and the C library's German messages (libc-l10n)";
    writeBytes(temp.file("blocked"), "");
    const std::string folder = temp.file("blocked") + "/races";
    const std::string failures = inChild(
        [&]() -> std::string {
            ::setenv("LOCPATH", locales.c_str(), 1);
            ::setenv("LC_ALL", "de_DE.UTF-8", 1);
            if (!std::setlocale(LC_ALL, ""))
                return "the German locale cannot be set";
            const auto record = makeRecord(folder);
            newRace(*record);
            const std::string expected =
                "Ordner " + folder + " kann nicht angelegt werden: Ist kein Verzeichnis";
            return reports.size() == 1 && reports[0] == expected
                       ? ""
                       : "got '" + (reports.empty() ? "" : reports[0]) + "'";
        },
        false);
    EXPECT_EQ(failures, "");
}

int main(int argc, char** argv) {
    setUtc();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
