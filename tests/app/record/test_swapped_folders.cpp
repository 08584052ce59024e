// A folder swapped for a link while the program uses it. The program runs
// as root in a start folder that anyone may write and that is not sticky;
// another user swaps the program's folder and a link of their own to a
// folder of theirs, again and again, with one atomic exchange of the two
// names. Whatever moment the swap hits, no race file and no session file
// lands in the other user's folder, nothing of theirs is read, and their
// files stay as they were: the way to the file is checked on what is opened,
// name by name, not looked at first and opened by name afterwards.
#include "RaceRecordFixture.h"
#include "session/IniFile.h"
#include "support/OrdinaryUser.h"
#include "support/ScratchFileSystems.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// At most this many exchanges, and for at most this long: the swapper ends
// on its own if the test never tells it to stop.
constexpr long MaxSwaps = 50'000'000;
constexpr std::chrono::seconds MaxSwapping{60};
// How many uses the swaps get to hit.
constexpr int Uses = 400;

// The other user's child, exchanging two names of the start folder in a
// loop until told to stop. It says when its first exchange is done, so that
// the uses all meet a swapping folder.
class Swapper {
public:
    Swapper(const std::string& first, const std::string& second) {
        if (::pipe2(stop_, O_CLOEXEC) != 0 || ::pipe2(ready_, O_CLOEXEC) != 0)
            return;
        child_ = startAsOrdinaryUser([&] { return swapUntilStopped(first, second); });
        ::close(stop_[0]);
        ::close(ready_[1]);
        char byte = 0;
        started_ = ::read(ready_[0], &byte, 1) == 1;
    }
    ~Swapper() { stop(); }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

    bool started() const { return started_; }

    // The child's exit code: 0 when it swapped until told to stop.
    int stop() {
        if (child_ < 0)
            return code_;
        ::close(stop_[1]);
        code_ = waitForChild(child_);
        child_ = -1;
        ::close(ready_[0]);
        return code_;
    }

private:
    int swapUntilStopped(const std::string& first, const std::string& second) {
        // The parent's ends: the stop pipe reads its end only once no one
        // holds the writing end.
        ::close(stop_[1]);
        ::close(ready_[0]);
        const auto until = std::chrono::steady_clock::now() + MaxSwapping;
        for (long swaps = 0; swaps < MaxSwaps; ++swaps) {
            if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) !=
                0)
                return 2;
            if (swaps == 0 && ::write(ready_[1], "r", 1) != 1)
                return 3;
            if (swaps % 64 != 0)
                continue;
            pollfd stop{stop_[0], POLLIN, 0};
            if (::poll(&stop, 1, 0) != 0)
                return 0; // the end of the pipe: told to stop
            if (std::chrono::steady_clock::now() > until)
                return 4;
        }
        return 4;
    }

    int stop_[2] = {-1, -1};
    int ready_[2] = {-1, -1};
    pid_t child_ = -1;
    bool started_ = false;
    int code_ = -1;
};

class SwappedFolders : public RaceRecordFixture {
protected:
    void SetUp() override {
        if (!canBecomeOrdinaryUser())
            GTEST_SKIP() << "only root can run a child as another user";
        fs::permissions(temp.path(), fs::perms(0755));
        fs::create_directory(start);
        fs::permissions(start, fs::perms::all); // anyone may write, not sticky
        fs::create_directory(theirs);
        ASSERT_EQ(::chown(theirs.c_str(), OrdinaryUserId, OrdinaryGroupId), 0);
        // Their link, made by them in the start folder.
        ASSERT_EQ(asOrdinaryUser([&] { return ::symlink(theirs.c_str(), bait.c_str()); }), 0);
    }

    // Whichever of the two names is the program's folder now.
    std::string ours() const { return fs::is_symlink(bait) ? start + "/ours" : bait; }

    const std::string start = temp.file("start");
    const std::string theirs = temp.file("theirs");
    const std::string bait = start + "/bait";
};

} // namespace

TEST_F(SwappedFolders, NoRaceFileLandsInTheOtherUsersFolder) {
    const std::string races = start + "/ours";
    fs::create_directory(races);
    const auto record = makeRecord(races);
    Swapper swapper(races, bait);
    ASSERT_TRUE(swapper.started()) << "the other user could not swap the folders";
    // On a loaded machine every one of the first races may meet the link:
    // more races then, until one found our own folder, a bounded number.
    int made = 0;
    for (; made < Uses || (namesIn(ours()).empty() && made < 10 * Uses); ++made) {
        newRace(*record);
        pass(*record, 1, 1000);
        now += std::chrono::seconds(1); // each race's file a name of its own
    }
    record->finish();
    EXPECT_EQ(swapper.stop(), 0) << "the other user swapped until the end";

    const std::vector<std::string> landed = namesIn(theirs);
    EXPECT_TRUE(landed.empty()) << landed.size() << " of " << made
                                << " race files in the other user's folder";
    // The swaps did hit: some races found the link and said so (their lines
    // wait and go with the next race's try); the others wrote their file
    // where it belongs.
    const std::size_t written = namesIn(ours()).size();
    std::printf("%zu of %d races written in our folder, %zu found the link\n", written, made,
                reports.size());
    EXPECT_GT(reports.size(), 0u) << "no race met the link: the attack did not hit";
    EXPECT_GT(written, 0u);
    EXPECT_LE(written, std::size_t(made));
    for (const std::string& report : reports)
        EXPECT_NE(report.find("ist ein Verweis eines anderen Benutzers: nicht gefolgt"),
                  std::string::npos)
            << report;
}

TEST_F(SwappedFolders, TheSessionFileIsNeitherReadNorWrittenInTheOtherUsersFolder) {
    const std::string folder = start + "/ours";
    fs::create_directory(folder);
    const std::string path = folder + "/ovalis.ini";
    writeBytes(path, "[Ours]\r\nKey=0\r\n");
    const std::string planted = "[Theirs]\r\nKey=planted\r\n";
    writeBytes(theirs + "/ovalis.ini", planted);
    ASSERT_EQ(::chown((theirs + "/ovalis.ini").c_str(), OrdinaryUserId, OrdinaryGroupId), 0);
    Swapper swapper(folder, bait);
    ASSERT_TRUE(swapper.started()) << "the other user could not swap the folders";
    int theirsRead = 0;
    int saved = 0;
    // On a loaded machine every one of the first uses may meet the link:
    // more uses then, until one found our own folder, a bounded number.
    for (int use = 0; use < Uses || (saved == 0 && use < 10 * Uses); ++use) {
        session::IniFile ini;
        ini.load(path);
        if (!ini.readString("Theirs", "Key", "").empty())
            ++theirsRead;
        session::IniFile ours;
        ours.writeString("Ours", "Key", std::to_string(use));
        if (ours.save(path))
            ++saved;
    }
    EXPECT_EQ(swapper.stop(), 0) << "the other user swapped until the end";
    std::printf("%d of %d saves made, %d loads read the other user's file\n", saved, Uses,
                theirsRead);
    EXPECT_EQ(theirsRead, 0) << "loads that read the other user's file";
    EXPECT_EQ(namesIn(theirs), std::vector<std::string>{"ovalis.ini"});
    EXPECT_EQ(readBytes(theirs + "/ovalis.ini"), planted);
    EXPECT_GT(saved, 0) << "the saves that found our own folder were made";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    setUtc();
    return RUN_ALL_TESTS();
}
