// Saving the session file as a racer without privileges: a file the racer
// may not write keeps its content and its owner, one the racer may write is
// replaced whole, and the rewrite in place (for a folder that takes no new
// entry) never gives up old bytes for new ones that do not fit.
//
// The suite runs as root; each save runs in a child that has become the
// ordinary user "nobody" (see OrdinaryUser.h). The files and folders are
// prepared, and checked afterwards, by root.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "session/IniFile.h"
#include "session/StartupSettings.h"
#include "support/OrdinaryUser.h"
#include "support/ScratchFileSystems.h"
#include "support/TempFolder.h"

using session::IniFile;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view Section = "TApplication.Form1";
constexpr std::string_view Key = "ledt1DriverName_Text";

// A session file of about the given size in bytes.
std::string sessionFileOfSize(std::size_t size, char filler) {
    IniFile ini;
    ini.writeString(Section, Key, std::string(size, filler));
    return ini.serialise();
}

// The document a save would write: the old file with a new driver name of
// about the given size.
IniFile editedDocument(const std::string& old, std::size_t newSize) {
    IniFile ini;
    ini.parse(old);
    ini.writeString(Section, Key, std::string(newSize, 'N'));
    return ini;
}

// The save as the ordinary user: 1 when it reported success, 0 when not.
int saveAsOrdinaryUser(const IniFile& ini, const std::string& path) {
    return asOrdinaryUser([&] { return ini.save(path) ? 1 : 0; });
}

// Compares whole files without printing kilobytes of them on a failure.
testing::AssertionResult holds(const std::string& path, const std::string& expected) {
    const std::string actual = readBytes(path);
    if (actual == expected)
        return testing::AssertionSuccess();
    std::size_t same = 0;
    while (same < actual.size() && same < expected.size() && actual[same] == expected[same])
        ++same;
    return testing::AssertionFailure() << path << " holds " << actual.size() << " bytes, expected "
                                       << expected.size() << "; they differ from byte " << same;
}

struct FileFacts {
    ino_t inode = 0;
    uid_t owner = 0;
    mode_t mode = 0;
};

FileFacts factsOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_uid, static_cast<mode_t>(info.st_mode & 07777)};
}

class SavingAsOrdinaryUser : public testing::Test {
protected:
    void SetUp() override {
        if (!canBecomeOrdinaryUser())
            GTEST_SKIP() << "only root can run a child as another user";
        // The child must reach the folders made below this one.
        fs::permissions(folder.path(), fs::perms(0755));
    }

    // A fresh folder for the next case of a table, open to everyone.
    std::string caseFolder() {
        const std::string place = folder.file("case" + std::to_string(cases_++));
        fs::create_directory(place);
        fs::permissions(place, fs::perms::all);
        return place;
    }

    TempFolder folder;

private:
    int cases_ = 0;
};

} // namespace

TEST_F(SavingAsOrdinaryUser, OnlyAFileTheRacerMayWriteIsReplaced) {
    struct Case {
        const char* what;
        mode_t folderMode; // the folder belongs to root
        uid_t fileOwner;
        mode_t fileMode;
        bool saved;
        bool inPlace; // the same file afterwards, not a new one renamed over it
        uid_t ownerAfter;
    };
    constexpr uid_t Root = 0;
    constexpr uid_t Racer = OrdinaryUserId;
    const std::vector<Case> cases = {
        {"read-only to its owner, the racer", 0777, Racer, 0444, false, true, Racer},
        {"read-only for everyone, the racer owns the folder", 0777, Racer, 0400, false, true,
         Racer},
        {"someone else's, not writable for the racer", 0777, Root, 0644, false, true, Root},
        {"someone else's, writable for its group only", 0777, Root, 0664, false, true, Root},
        {"the racer's own and writable", 0777, Racer, 0640, true, false, Racer},
        // An owner can be kept only by a privileged process: a file that
        // anyone may write becomes the racer's, as it always has.
        {"someone else's, writable for everyone", 0777, Root, 0666, true, false, Racer},
        // The sticky folder refuses the rename over someone else's file,
        // the file itself takes the new content.
        {"someone else's, writable, in a sticky folder", 01777, Root, 0666, true, true, Root},
    };
    const std::string old = sessionFileOfSize(20, 'O');
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string place = folder.file("case" + std::to_string(number++));
        fs::create_directory(place);
        ASSERT_EQ(::chmod(place.c_str(), c.folderMode), 0);
        const std::string path = place + "/ovalis.ini";
        writeBytes(path, old);
        ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner == Root ? 0 : OrdinaryGroupId), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
        const FileFacts before = factsOf(path);
        const IniFile edited = editedDocument(old, 300);

        EXPECT_EQ(saveAsOrdinaryUser(edited, path), c.saved ? 1 : 0);
        const FileFacts after = factsOf(path);
        EXPECT_TRUE(holds(path, c.saved ? edited.serialise() : old));
        EXPECT_EQ(after.inode == before.inode, c.inPlace);
        EXPECT_EQ(after.owner, c.ownerAfter);
        EXPECT_EQ(after.mode, c.fileMode);
        EXPECT_EQ(namesIn(place), std::vector<std::string>{"ovalis.ini"});
    }
}

// The folder belongs to root and takes no new entry from the racer, so the
// save must rewrite the racer's file in place; the file system is a small
// tmpfs, filled up where the case says so.
TEST_F(SavingAsOrdinaryUser, RewriteInPlaceKeepsTheOldContentWhenTheNewDoesNotFit) {
    struct Case {
        const char* what;
        std::size_t oldSize;
        std::size_t newSize;
        bool diskFull;
        bool saved;
    };
    // tmpfs hands out whole pages of 4 KiB: a file grows into pages it has
    // without taking space, beyond them only with free pages.
    const std::vector<Case> cases = {
        {"growing beyond its pages on a full disk", 40, 20000, true, false},
        {"growing beyond its pages with room", 40, 20000, false, true},
        {"growing within its pages on a full disk", 40, 3000, true, true},
        {"shrinking on a full disk", 20000, 40, true, true},
        {"the same size on a full disk", 20000, 20000, true, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string disk = folder.file("disk" + std::to_string(number++));
        fs::create_directory(disk);
        const Mount tmpfs = mountSmallTmpfs(disk);
        if (!tmpfs.mounted())
            GTEST_SKIP() << "cannot mount a small tmpfs here (no mount namespace)";
        const std::string path = disk + "/ovalis.ini";
        const std::string old = sessionFileOfSize(c.oldSize, 'O');
        writeBytes(path, old);
        ASSERT_EQ(::chown(path.c_str(), OrdinaryUserId, OrdinaryGroupId), 0);
        if (c.diskFull)
            fillUp(disk + "/filler");
        ASSERT_EQ(::chmod(disk.c_str(), 0555), 0);
        const FileFacts before = factsOf(path);
        const IniFile edited = editedDocument(old, c.newSize);

        EXPECT_EQ(saveAsOrdinaryUser(edited, path), c.saved ? 1 : 0);
        EXPECT_TRUE(holds(path, c.saved ? edited.serialise() : old));
        EXPECT_EQ(factsOf(path).inode, before.inode);
        EXPECT_EQ(factsOf(path).mode, before.mode);
    }
}

// In a folder that anyone may write (and that is not sticky, so the
// kernel's protection of links does not apply), another user can put a link
// under the session file's name. It is followed, for reading and for the
// save, only if it belongs to the user running the program or to root;
// anyone else's link stays as it is, and so does what it points to. The
// same holds for every link on the way: a link to another link, a folder
// link inside a link's target ("nb/dir/target.ini" where "nb/dir" is
// someone else's link), and a folder link in the name itself.
TEST_F(SavingAsOrdinaryUser, OnlyTheRunningUsersOrRootsLinkIsFollowed) {
    constexpr uid_t Root = 0;
    constexpr uid_t Racer = OrdinaryUserId;
    constexpr uid_t OtherUser = OrdinaryUserId - 1;
    constexpr int None = -1;
    enum class FolderLink {
        No,
        InTheTarget, // ovalis.ini -> nb/dir/target.ini
        InTheName,   // the session file is nb/dir/ovalis.ini
    };
    struct Case {
        const char* what;
        uid_t runningAs;
        uid_t linkOwner;
        bool dangling;
        bool followed;
        // The owner of a second link between the first and the file.
        int middleOwner = None;
        // The owner of the folder link "nb/dir", which leads to the folder
        // the file is in.
        int folderLinkOwner = None;
        FolderLink folderLink = FolderLink::No;
    };
    const std::vector<Case> cases = {
        {"root, another user's link", Root, Racer, false, false},
        {"root, another user's dangling link", Root, Racer, true, false},
        {"root, its own link", Root, Root, false, true},
        {"root, its own dangling link", Root, Root, true, true},
        {"the racer, another user's link", Racer, OtherUser, false, false},
        {"the racer, another user's dangling link", Racer, OtherUser, true, false},
        {"the racer, its own link", Racer, Racer, false, true},
        {"the racer, its own dangling link", Racer, Racer, true, true},
        {"the racer, root's link", Racer, Root, false, true},
        {"the racer, root's dangling link", Racer, Root, true, true},
        {"root, its own link to another user's link", Root, Root, false, false, int(Racer)},
        {"root, its own link to another user's dangling link", Root, Root, true, false, int(Racer)},
        {"the racer, its own link to its own link", Racer, Racer, false, true, int(Racer)},
        {"root, its own link through another user's folder link", Root, Root, false, false, None,
         int(Racer), FolderLink::InTheTarget},
        {"root, its own dangling link through another user's folder link", Root, Root, true, false,
         None, int(Racer), FolderLink::InTheTarget},
        {"the racer, its own link through another user's folder link", Racer, Racer, false, false,
         None, int(OtherUser), FolderLink::InTheTarget},
        {"the racer, its own link through root's folder link", Racer, Racer, false, true, None,
         int(Root), FolderLink::InTheTarget},
        {"the racer, its own link through its own folder link", Racer, Racer, false, true, None,
         int(Racer), FolderLink::InTheTarget},
        {"root, its own link to its own link through another user's folder link", Root, Root, false,
         false, int(Root), int(Racer), FolderLink::InTheTarget},
        {"root, its own link in a folder reached through another user's folder link", Root, Root,
         false, false, None, int(Racer), FolderLink::InTheName},
        {"the racer, its own link in a folder reached through another user's folder link", Racer,
         Racer, false, false, None, int(OtherUser), FolderLink::InTheName},
        {"the racer, its own link in a folder reached through its own folder link", Racer, Racer,
         false, true, None, int(Racer), FolderLink::InTheName},
    };
    const std::string old = sessionFileOfSize(20, 'O');
    const IniFile edited = editedDocument(old, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string place = caseFolder();
        // Where the target and the links beside it are: with a folder link,
        // a folder of its own, reached as "nb/dir".
        std::string home = place;
        std::string homeAsNamed = place;
        if (c.folderLink != FolderLink::No) {
            home = place + "/real";
            fs::create_directories(home);
            fs::create_directories(place + "/nb");
            ASSERT_EQ(::chmod(home.c_str(), 0777), 0);
            ASSERT_EQ(::chmod((place + "/nb").c_str(), 0777), 0);
            fs::create_symlink("../real", place + "/nb/dir");
            ASSERT_EQ(::lchown((place + "/nb/dir").c_str(), uid_t(c.folderLinkOwner),
                               uid_t(c.folderLinkOwner)),
                      0);
            homeAsNamed = place + "/nb/dir";
        }
        const std::string target = home + "/target.ini";
        // The session file's name, and how its link names what it leads to.
        const bool inTheName = c.folderLink == FolderLink::InTheName;
        const std::string path = (inTheName ? homeAsNamed : place) + "/ovalis.ini";
        const std::string linkPlace = inTheName ? home : place;
        const std::string towards =
            c.folderLink == FolderLink::InTheTarget ? "nb/dir/" : std::string();
        if (!c.dangling) {
            writeBytes(target, old);
            ASSERT_EQ(::chown(target.c_str(), Racer, OrdinaryGroupId), 0);
        }
        if (c.middleOwner == None) {
            fs::create_symlink(towards + "target.ini", linkPlace + "/ovalis.ini");
        } else {
            const std::string middle = home + "/middle.ini";
            fs::create_symlink("target.ini", middle);
            ASSERT_EQ(::lchown(middle.c_str(), uid_t(c.middleOwner), uid_t(c.middleOwner)), 0);
            fs::create_symlink(towards + "middle.ini", linkPlace + "/ovalis.ini");
        }
        ASSERT_EQ(::lchown((linkPlace + "/ovalis.ini").c_str(), c.linkOwner, c.linkOwner), 0);

        // 1: the load followed the link; 2: the save reported success;
        // 4: the save's problem named the link.
        const auto loadAndSave = [&] {
            IniFile ini;
            const IniFile::LoadResult loaded = ini.load(path);
            const session::SaveResult saved = edited.save(path);
            return (loaded != IniFile::LoadResult::ForeignLink ? 1 : 0) | (saved ? 2 : 0) |
                   (saved.problem == session::ForeignLinkProblem ? 4 : 0);
        };
        const int result = c.runningAs == Root ? loadAndSave() : asOrdinaryUser(loadAndSave);
        EXPECT_EQ(result, c.followed ? 3 : 4);
        EXPECT_TRUE(fs::is_symlink(linkPlace + "/ovalis.ini"));
        if (c.followed)
            EXPECT_TRUE(holds(target, edited.serialise()));
        else if (c.dangling)
            EXPECT_FALSE(fs::exists(target));
        else
            EXPECT_TRUE(holds(target, old));
        // Nothing left beside the target: its links, the target if there
        // is one, and no temporary file.
        const std::size_t links = (c.middleOwner == None ? 0 : 1) + (linkPlace == home ? 1 : 0);
        const std::size_t targets = c.dangling && !c.followed ? 0 : 1;
        EXPECT_EQ(namesIn(home).size(), links + targets);
    }
}

// The temporary file beside the session file has a name that others can
// guess (the process id is in it). Whatever is already under such a name,
// a link to a file of someone's choosing or a hard link to one, is never
// opened: the save takes the next free name, and what was there stays.
TEST_F(SavingAsOrdinaryUser, ATemporaryNameThatIsTakenIsNeverOpened) {
    struct Case {
        const char* what;
        bool asRacer;
    };
    const std::vector<Case> cases = {
        {"root", false},
        {"the racer", true},
    };
    const std::string old = sessionFileOfSize(20, 'O');
    const IniFile edited = editedDocument(old, 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string place = caseFolder();
        const std::string path = place + "/ovalis.ini";
        writeBytes(path, old);
        const std::vector<std::string> victims = {place + "/linked", place + "/hardlinked"};
        for (const std::string& victim : victims) {
            writeBytes(victim, "not the session");
            ASSERT_EQ(::chown(victim.c_str(), OrdinaryUserId, OrdinaryGroupId), 0);
        }
        ASSERT_EQ(::chown(path.c_str(), OrdinaryUserId, OrdinaryGroupId), 0);
        // The names the save tries first, planted where it runs: only there
        // is its process id known.
        const auto plantAndSave = [&] {
            const std::string stem = place + "/.ovalis.ini." + std::to_string(::getpid()) + ".";
            std::error_code failed;
            fs::create_symlink(victims[0], stem + "0.tmp", failed);
            if (!failed)
                fs::create_hard_link(victims[1], stem + "1.tmp", failed);
            if (failed)
                return 2;
            return edited.save(path) ? 1 : 0;
        };
        EXPECT_EQ(c.asRacer ? asOrdinaryUser(plantAndSave) : plantAndSave(), 1);
        EXPECT_TRUE(holds(path, edited.serialise()));
        EXPECT_FALSE(fs::is_symlink(path));
        for (const std::string& victim : victims)
            EXPECT_TRUE(holds(victim, "not the session")) << victim;
        EXPECT_EQ(namesIn(place).size(), 5u) << "the two planted names stay as they were";
    }
}

// A session file the racer may not read is not a missing one: it is not
// read, the start-up says so, and the save does not put a new file in its
// place, even where the racer could write it.
TEST_F(SavingAsOrdinaryUser, AFileTheRacerMayNotReadIsNeitherReadNorReplaced) {
    constexpr uid_t Root = 0;
    constexpr uid_t Racer = OrdinaryUserId;
    struct Case {
        const char* what;
        uid_t fileOwner;
        mode_t fileMode;
        mode_t folderMode; // the folder belongs to the racer
    };
    const std::vector<Case> cases = {
        {"root's, for root only", Root, 0600, 0755},
        {"the racer's own, write-only", Racer, 0200, 0755},
        {"the racer's own, in a folder the racer may not enter", Racer, 0600, 0666},
    };
    const std::string old = sessionFileOfSize(20, 'O');
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string place = folder.file("case" + std::to_string(number++));
        fs::create_directory(place);
        const std::string path = place + "/ovalis.ini";
        writeBytes(path, old);
        ASSERT_EQ(::chown(place.c_str(), Racer, OrdinaryGroupId), 0);
        ASSERT_EQ(::chmod(place.c_str(), c.folderMode), 0);
        ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner == Root ? 0 : OrdinaryGroupId), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
        const FileFacts before = factsOf(path);

        // 1: read as unreadable; 2: start-up has a line for it; 4: saved.
        const int result = asOrdinaryUser([&] {
            IniFile ini;
            const IniFile::LoadResult loaded = ini.load(path);
            ini.writeString(Section, Key, "New");
            const session::LoadedSessionFile atStart = session::loadSessionFile(path);
            return (loaded == IniFile::LoadResult::Unreadable ? 1 : 0) |
                   (!session::refusalOf(atStart.state).empty() ? 2 : 0) | (ini.save(path) ? 4 : 0);
        });
        EXPECT_EQ(result, 3);
        EXPECT_TRUE(holds(path, old));
        EXPECT_EQ(factsOf(path).inode, before.inode);
        EXPECT_EQ(factsOf(path).mode, c.fileMode);
        EXPECT_EQ(namesIn(place), std::vector<std::string>{"ovalis.ini"});
    }
}
