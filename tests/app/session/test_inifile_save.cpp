// Saving the session file on a real file system: the old content survives
// every failure, and a refusal of the folder alone does not stop the save.
//
// The test runs as root in CI, where permission bits stop nothing: read-only
// files and folders are made with the immutable attribute, read-only and full
// file systems with mounts in a mount namespace of the test's own. A test
// that cannot set these up skips and says why.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "session/IniFile.h"
#include "support/ScratchFileSystems.h"
#include "support/TempFolder.h"

using session::IniFile;
namespace fs = std::filesystem;

namespace {

const std::string OldContent = "[TApplication.Form1]\r\nledt1DriverName_Text=Old\r\n";

IniFile documentWithNewContent() {
    IniFile ini;
    ini.parse(OldContent);
    ini.writeString("TApplication.Form1", "ledt1DriverName_Text", std::string(300, 'N'));
    return ini;
}

// Sets or clears the immutable attribute; false where the file system or
// the process's rights do not allow it.
bool setImmutable(const std::string& path, bool immutable) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

class Immutable {
public:
    explicit Immutable(std::string path)
        : path_(std::move(path)), set_(setImmutable(path_, true)) {}
    ~Immutable() {
        if (set_)
            setImmutable(path_, false);
    }
    bool set() const { return set_; }

private:
    std::string path_;
    bool set_;
};

class SavingSessionFile : public testing::Test {
protected:
    TempFolder folder;
    std::string path = folder.file("ovalis.ini");
};

} // namespace

TEST_F(SavingSessionFile, NewFileGetsTheUsualPermissionsAndNoTemporaryIsLeft) {
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(documentWithNewContent().save(path));
    ::umask(mask);
    EXPECT_EQ(readBytes(path), documentWithNewContent().serialise());
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"ovalis.ini"});
}

TEST_F(SavingSessionFile, ExistingFileKeepsItsPermissionsAndALinkStaysALink) {
    const std::string real = folder.file("real.ini");
    writeBytes(real, OldContent);
    fs::permissions(real, fs::perms(0640));
    fs::create_symlink("real.ini", path);

    ASSERT_TRUE(documentWithNewContent().save(path));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(readBytes(real), documentWithNewContent().serialise());
    EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"ovalis.ini", "real.ini"}));
}

TEST_F(SavingSessionFile, ReadOnlyFileIsLeftAsItWas) {
    writeBytes(path, OldContent);
    const Immutable readOnly(path);
    if (!readOnly.set())
        GTEST_SKIP()
            << "cannot make a file read-only for this process (immutable attribute refused)";
    EXPECT_FALSE(documentWithNewContent().save(path));
    EXPECT_EQ(readBytes(path), OldContent);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"ovalis.ini"});
}

TEST_F(SavingSessionFile, FolderRefusingNewFilesFallsBackToRewritingTheFile) {
    writeBytes(path, OldContent);
    const Immutable noNewFiles(folder.path().string());
    if (!noNewFiles.set())
        GTEST_SKIP()
            << "cannot close a folder to new files for this process (immutable attribute refused)";
    EXPECT_TRUE(documentWithNewContent().save(path));
    EXPECT_EQ(readBytes(path), documentWithNewContent().serialise());
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"ovalis.ini"});
}

TEST_F(SavingSessionFile, FolderRefusingNewFilesGetsNoFileEither) {
    const Immutable noNewFiles(folder.path().string());
    if (!noNewFiles.set())
        GTEST_SKIP()
            << "cannot close a folder to new files for this process (immutable attribute refused)";
    EXPECT_FALSE(documentWithNewContent().save(path));
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST_F(SavingSessionFile, ReadOnlyFileSystemIsLeftAsItWas) {
    const std::string inner = folder.file("ro");
    fs::create_directory(inner);
    const std::string innerPath = inner + "/ovalis.ini";
    writeBytes(innerPath, OldContent);
    const Mount readOnly = bindReadOnly(inner);
    if (!readOnly.mounted())
        GTEST_SKIP() << "cannot mount a read-only file system here (no mount namespace)";
    const session::SaveResult saved = documentWithNewContent().save(innerPath);
    EXPECT_FALSE(saved);
    EXPECT_EQ(saved.problem, std::generic_category().message(EROFS));
    EXPECT_EQ(readBytes(innerPath), OldContent);
}

TEST_F(SavingSessionFile, FullDiskLeavesTheEarlierFileByteForByte) {
    const std::string disk = folder.file("disk");
    fs::create_directory(disk);
    const Mount tmpfs = mountSmallTmpfs(disk);
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (no mount namespace)";
    const std::string diskPath = disk + "/ovalis.ini";
    writeBytes(diskPath, OldContent);
    fillUp(disk + "/filler");

    EXPECT_FALSE(documentWithNewContent().save(diskPath));
    EXPECT_EQ(readBytes(diskPath), OldContent);
    EXPECT_EQ(namesIn(disk), (std::vector<std::string>{"filler", "ovalis.ini"}));
}

TEST_F(SavingSessionFile, SomethingUnreadableUnderTheNameIsNeitherFatalNorReplaced) {
    struct Case {
        const char* what;
        void (*make)(const std::string&);
        bool (*stillThere)(const fs::path&);
    };
    const std::vector<Case> cases = {
        {"folder", [](const std::string& p) { fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(p); }},
        {"pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         [](const fs::path& p) { return fs::is_fifo(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        c.make(path);

        IniFile ini;
        EXPECT_EQ(ini.load(path), IniFile::LoadResult::Unreadable);
        EXPECT_EQ(ini.serialise(), "");
        ini.writeString("TApplication.Form1", "ledt1DriverName_Text", "New");
        EXPECT_FALSE(ini.save(path));
        EXPECT_TRUE(c.stillThere(path));
        EXPECT_FALSE(documentWithNewContent().save(path)) << "not a regular file";
        EXPECT_TRUE(c.stillThere(path));
    }
}

TEST_F(SavingSessionFile, DocumentLoadedFromAnUnreadableFileIsNeverSaved) {
    // As root no permission bits make a regular file unreadable, so the
    // document's refusal is shown with a folder as the unreadable source.
    const std::string unreadable = folder.file("unreadable.ini");
    fs::create_directory(unreadable);
    writeBytes(path, OldContent);
    IniFile ini;
    ASSERT_EQ(ini.load(unreadable), IniFile::LoadResult::Unreadable);
    EXPECT_FALSE(ini.save(path));
    EXPECT_EQ(readBytes(path), OldContent);

    ASSERT_EQ(ini.load(path), IniFile::LoadResult::Loaded);
    EXPECT_TRUE(ini.save(path));
}

TEST_F(SavingSessionFile, MissingFileLoadsEmpty) {
    IniFile ini;
    ini.parse(OldContent);
    EXPECT_EQ(ini.load(path), IniFile::LoadResult::Missing);
    EXPECT_EQ(ini.serialise(), "");
    EXPECT_FALSE(fs::exists(path));
}

// A session file is a few hundred bytes; one beyond the limit is damage,
// read as nothing and never replaced, as an unreadable one.
TEST_F(SavingSessionFile, FileBeyondTheSizeLimitIsNeitherReadNorReplaced) {
    struct Case {
        const char* what;
        std::size_t size;
        IniFile::LoadResult result;
    };
    const std::vector<Case> cases = {
        {"exactly at the limit", session::MaxSessionFileBytes, IniFile::LoadResult::Loaded},
        {"one byte beyond", session::MaxSessionFileBytes + 1, IniFile::LoadResult::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The session's lines first, then blanks up to the size.
        std::string bytes = OldContent;
        bytes.resize(c.size, ' ');
        writeBytes(path, bytes);

        IniFile ini;
        ASSERT_EQ(ini.load(path), c.result);
        const bool loaded = c.result == IniFile::LoadResult::Loaded;
        EXPECT_EQ(ini.readString("TApplication.Form1", "ledt1DriverName_Text", "-"),
                  loaded ? "Old" : "-");
        ini.writeString("TApplication.Form1", "ledt1DriverName_Text", "New");
        EXPECT_EQ(ini.save(path).saved, loaded);
        EXPECT_EQ(fs::file_size(path), loaded ? ini.serialise().size() : c.size);
    }
}

// Line ends grow to CR LF when the file is written: a file of LF lines that
// was read within the limit may come out beyond it, and would then be
// refused at every start. It is not written; the old one stays.
TEST_F(SavingSessionFile, ASaveTheNextStartWouldRefuseIsNotMade) {
    const std::string line = "k=" + std::string(1000, 'v') + "\n";
    std::string old = "[TApplication.Form1]\nledt1DriverName_Text=Old\n";
    while (old.size() + line.size() <= session::MaxSessionFileBytes)
        old += line;
    writeBytes(path, old);
    IniFile ini;
    ASSERT_EQ(ini.load(path), IniFile::LoadResult::Loaded);
    ini.writeString("TApplication.Form1", "ledt1DriverName_Text", "New");
    ASSERT_GT(ini.serialise().size(), session::MaxSessionFileBytes);

    const session::SaveResult saved = ini.save(path);
    EXPECT_FALSE(saved);
    EXPECT_NE(saved.problem.find("larger than 16 MiB"), std::string::npos) << saved.problem;
    EXPECT_TRUE(readBytes(path) == old) << "the old file, byte for byte";
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"ovalis.ini"});
}

namespace {

// What a descriptor of this process is open on.
std::string nameOf(int fd) {
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

} // namespace

// A crash right after the rename must not leave a file whose content never
// reached the disk: the temporary file is synced first, the folder after.
TEST_F(SavingSessionFile, TheNewContentIsOnTheDiskBeforeItTakesTheName) {
    writeBytes(path, OldContent);
    std::vector<std::string> calls;
    session::FileCalls watched;
    watched.fsync = [&](int fd) {
        calls.push_back("sync " + nameOf(fd));
        return ::fsync(fd);
    };
    watched.rename = [&](int in, const char* from, const char* to) {
        calls.push_back("rename " + nameOf(in) + "/" + from + " to " + to);
        return ::renameat(in, from, in, to);
    };
    ASSERT_TRUE(session::replaceFileContent(path, "[New]\r\n", watched));
    ASSERT_EQ(calls.size(), 3u);
    const std::string temporary = calls[1].substr(7, calls[1].find(" to ") - 7);
    const fs::path folderName = fs::canonical(folder.path());
    EXPECT_EQ(fs::path(temporary).parent_path(), folderName) << "beside the file";
    EXPECT_EQ(calls[0], "sync " + temporary);
    EXPECT_EQ(calls[1], "rename " + temporary + " to ovalis.ini");
    EXPECT_EQ(calls[2], "sync " + folderName.string());
    EXPECT_EQ(readBytes(path), "[New]\r\n");
}

// A dangling link of ours is saved through by making the file it names;
// a file someone puts there between the walk and the making is not ours
// to write: it stays as it is, and the save says the name is taken.
TEST_F(SavingSessionFile, ADanglingLinkWhoseEndIsTakenMeanwhileLeavesThatFileAlone) {
    struct Case {
        const char* what;
        bool planted;
    };
    const std::vector<Case> cases = {
        {"nothing there at the making", false},
        {"a file planted at the link's end just before", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : namesIn(folder.path()))
            fs::remove_all(folder.path() / name);
        fs::create_symlink("target.ini", path);
        const std::string target = folder.file("target.ini");
        session::FileCalls planting;
        planting.open = [&](int in, const char* name, int flags, mode_t mode) {
            if (c.planted && (flags & O_CREAT) && std::string(name) == "target.ini")
                writeBytes(target, "planted");
            return ::openat(in, name, flags, mode);
        };
        const session::SaveResult saved = session::replaceFileContent(path, "[New]\r\n", planting);
        EXPECT_EQ(saved.saved, !c.planted) << saved.problem;
        EXPECT_EQ(readBytes(target), c.planted ? "planted" : "[New]\r\n");
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"ovalis.ini", "target.ini"}));
    }
}

// A target the rename cannot replace (a mount point) is rewritten in place;
// any other failure of the rename leaves the old file.
TEST_F(SavingSessionFile, ARenameRefusedAsBusyFallsBackToRewritingTheFile) {
    struct Case {
        const char* what;
        int error;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"busy (a mount point)", EBUSY, true},
        {"another file system", EXDEV, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path, OldContent);
        const ino_t before = inodeOf(path);
        session::FileCalls refusing;
        refusing.rename = [&](int, const char*, const char*) {
            errno = c.error;
            return -1;
        };
        const session::SaveResult saved = session::replaceFileContent(path, "[New]\r\n", refusing);
        EXPECT_EQ(saved.saved, c.saved) << saved.problem;
        EXPECT_EQ(readBytes(path), c.saved ? "[New]\r\n" : OldContent);
        EXPECT_EQ(inodeOf(path), before) << "the same file";
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"ovalis.ini"});
    }
}

// The same on a real mount: a session file bind-mounted from elsewhere.
TEST_F(SavingSessionFile, ABindMountedFileKeepsTheSettings) {
    const std::string source = folder.file("elsewhere.ini");
    writeBytes(source, OldContent);
    writeBytes(path, "");
    if (!inPrivateMountNamespace() ||
        ::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount a file here (no mount namespace)";
    const Mount bound(path, true);

    IniFile ini;
    ASSERT_EQ(ini.load(path), IniFile::LoadResult::Loaded);
    ini.writeString("TApplication.Form1", "ledt1DriverName_Text", "New");
    const session::SaveResult saved = ini.save(path);
    EXPECT_TRUE(saved) << saved.problem;
    EXPECT_EQ(readBytes(path), ini.serialise());
    EXPECT_EQ(readBytes(source), ini.serialise());
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"elsewhere.ini", "ovalis.ini"}));
}

// The program started once with sudo must not take the racer's session file
// away: a privileged save of a file that belongs to someone else gives the
// new file the old one's owner, group and mode, set-group-id bit included.
TEST_F(SavingSessionFile, APrivilegedSaveKeepsTheFilesOwnerAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only a privileged save can give a file to another user";
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
    };
    const std::vector<Case> cases = {
        {"the racer's, private", 65534, 65534, 0600},
        {"the racer's, for the group of another", 65534, 100, 0640},
        {"the racer's, set-group-id", 65534, 65534, 02664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path, OldContent);
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const ino_t before = inodeOf(path);
        ASSERT_TRUE(documentWithNewContent().save(path));
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before) << "a new file, renamed over the old one";
        EXPECT_EQ(after.st_uid, c.owner);
        EXPECT_EQ(after.st_gid, c.group);
        EXPECT_EQ(after.st_mode & 07777, c.mode);
        EXPECT_EQ(readBytes(path), documentWithNewContent().serialise());
    }
}

// The save follows the links itself, name by name, to check their owners:
// it must end where the system would go with the same name, also where a
// ".." comes after a folder link (the folder above the link's target, not
// above the link) and where a link's target is absolute or itself holds
// links.
TEST_F(SavingSessionFile, TheSaveWritesTheFileTheNameOpens) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // name, target, below the folder
        std::string name;                                       // of the session file, below it
        std::string file; // where its content is, below the folder
    };
    const std::string top = folder.path().string();
    const std::vector<Case> cases = {
        {"\"..\" after a folder link",
         {{"sub", "real/deeper"}},
         "sub/../ovalis.ini",
         "real/ovalis.ini"},
        {"an absolute target",
         {{"ovalis.ini", top + "/real/target.ini"}},
         "ovalis.ini",
         "real/target.ini"},
        {"a target through a folder link",
         {{"dir", "real"}, {"ovalis.ini", "dir/deeper/../target.ini"}},
         "ovalis.ini",
         "real/target.ini"},
        {"a link in the target's folder to its neighbour",
         {{"ovalis.ini", "real/middle.ini"}, {"real/middle.ini", "target.ini"}},
         "ovalis.ini",
         "real/target.ini"},
        {"doubled and trailing separators",
         {{"dir", "real//deeper/"}},
         "dir//..//ovalis.ini",
         "real/ovalis.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : namesIn(folder.path()))
            fs::remove_all(folder.path() / name);
        fs::create_directories(folder.path() / "real" / "deeper");
        for (const auto& [name, target] : c.links)
            fs::create_symlink(target, folder.path() / name);
        writeBytes(folder.file(c.file), OldContent);
        const std::string path = folder.file(c.name);
        ASSERT_EQ(readBytes(path), OldContent) << "the system opens this file under the name";

        const session::SaveResult saved = documentWithNewContent().save(path);
        EXPECT_TRUE(saved) << saved.problem;
        EXPECT_EQ(readBytes(path), documentWithNewContent().serialise());
        EXPECT_EQ(readBytes(folder.file(c.file)), documentWithNewContent().serialise());
        for (const auto& link : c.links)
            EXPECT_TRUE(fs::is_symlink(folder.path() / link.first)) << link.first;
    }
}
