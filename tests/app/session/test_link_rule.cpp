// The walk to the session file and to the race folder: the text it gives
// for messages names the place the walk holds, and links of our own are
// followed up to the kernel's own limit of 40 on one way, never further.
#include <gtest/gtest.h>

#include "record/RecordFile.h"
#include "session/FileStore.h"
#include "session/LinkRule.h"
#include "support/ScratchFileSystems.h"
#include "support/TempFolder.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Whether the walk holds the folder the system finds under folderPath.
testing::AssertionResult holdsFolder(const session::LinkEnd& end, const std::string& folderPath) {
    struct stat held {};
    struct stat named {};
    if (!end.folder.valid() || ::fstat(end.folder.fd(), &held) != 0)
        return testing::AssertionFailure() << "no folder held";
    if (::stat(folderPath.c_str(), &named) != 0)
        return testing::AssertionFailure() << folderPath << " is not there";
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return testing::AssertionFailure() << "the folder held is not " << folderPath;
    return testing::AssertionSuccess();
}

// A chain of count links of ours in folder: "link0" -> "link1" -> ... ->
// the last one -> "target". Returns the first link's path.
std::string chainOfLinks(const fs::path& folder, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string next = i + 1 < count ? "link" + std::to_string(i + 1) : "target";
        fs::create_symlink(next, folder / ("link" + std::to_string(i)));
    }
    return (folder / "link0").string();
}

} // namespace

// A ".." is the folder above the one walked, as the system takes it; going
// up from a folder right under the root ends at the root, and the text
// stays absolute.
TEST(LinkRule, TheTextOfTheWayNamesTheFolderTheWalkHolds) {
    TempFolder temp;
    fs::create_directories(temp.path() / "a" / "b");
    const std::string top = temp.path().string();
    const std::string tmp = temp.path().parent_path().string();
    struct Case {
        const char* what;
        std::string path;
        std::string text;   // what the walk says
        std::string folder; // the folder of the last name
    };
    const std::vector<Case> cases = {
        {"up from a folder right under the root", "/tmp/../tmp/x", "/tmp/x", "/tmp"},
        {"up from the root itself", "/../tmp/x", "/tmp/x", "/tmp"},
        {"up from a folder right under the root, twice", "/tmp/../../tmp/x", "/tmp/x", "/tmp"},
        {"a file right under the root", "/tmp/../x", "/x", "/"},
        {"up in a deeper folder", top + "/a/b/../x", top + "/a/x", top + "/a"},
        {"up past the start of the way",
         top + "/a/../../" + fs::path(top).filename().string() + "/x", top + "/x", top},
        {"doubled separators and a dot", tmp + "//./" + fs::path(top).filename().string() + "/x",
         top + "/x", top},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const session::LinkEnd end = session::followLinks(c.path);
        EXPECT_EQ(end.error, 0);
        EXPECT_FALSE(end.foreign);
        EXPECT_EQ(end.path, c.text);
        EXPECT_EQ(end.name, "x");
        EXPECT_TRUE(holdsFolder(end, c.folder));
    }
}

// The race folder's text, from the same walk, is absolute too: the status
// lines and the record's file name say where the files really go.
TEST(LinkRule, TheRaceFolderOfAWayUpFromUnderTheRootStaysAbsolute) {
    TempFolder temp;
    const std::string name = temp.path().filename().string();
    const fs::path under = temp.path().parent_path();
    if (under.parent_path() != under.root_path())
        GTEST_SKIP() << "the temporary folder " << under << " is not right under the root";
    record::RecordFolder folder;
    record::Failure failure;
    const std::string way =
        under.string() + "/../" + under.filename().string() + "/" + name + "/races";
    ASSERT_TRUE(folder.make(way, failure)) << failure.reason;
    EXPECT_EQ(folder.path(), temp.path() / "races");
    EXPECT_TRUE(fs::is_directory(temp.path() / "races"));
}

// 40 links of ours on one way are followed, as the system would follow
// them; the 41st is refused as a loop, for the session file (read and
// save) and for the race folder, and nothing is written.
TEST(LinkRule, FortyOfOurOwnLinksAreFollowedAndTheFortyFirstRefused) {
    struct Case {
        const char* what;
        int links;
        bool followed;
    };
    const std::vector<Case> cases = {
        {"one link", 1, true},
        {"the kernel's limit", 40, true},
        {"one beyond it", 41, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const std::string file = chainOfLinks(temp.path(), c.links);
        writeBytes(temp.file("target"), "old");

        const session::FileContent read = session::readWholeFile(file, 1000);
        EXPECT_EQ(read.outcome,
                  c.followed ? session::ReadOutcome::Read : session::ReadOutcome::Unreadable);
        const session::SaveResult saved = session::replaceFileContent(file, "new");
        EXPECT_EQ(saved.saved, c.followed) << saved.problem;
        if (!c.followed) {
            EXPECT_EQ(saved.problem, std::generic_category().message(ELOOP));
        }
        EXPECT_EQ(readBytes(temp.file("target")), c.followed ? "new" : "old");
        EXPECT_TRUE(fs::is_symlink(file)) << "the links stay links";

        TempFolder folders;
        const std::string folder = chainOfLinks(folders.path(), c.links);
        fs::create_directory(folders.path() / "target");
        record::RecordFolder made;
        record::Failure failure;
        EXPECT_EQ(made.make(folder, failure), c.followed) << failure.reason;
        if (c.followed) {
            EXPECT_EQ(made.path(), folders.path() / "target");
        }
        EXPECT_EQ(namesIn(folders.path()).size(), std::size_t(c.links) + 1) << "nothing made";
    }
}
