// The session file store on Windows (run under Wine in CI): the replace is
// whole or not at all, marks a racer set on the file are respected, and the
// bytes go to the disk exactly, CR LF included.
//
// A full disk and a folder that refuses writes need a file system made for
// them; CI makes both (see scripts/windows-check.sh) and names them in
// OVALIS_FULL_FOLDER and OVALIS_REFUSED_FOLDER. Without them those tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "session/FileStore.h"
#include "session/IniFile.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;
using session::ReadOutcome;
using session::replaceFileContent;

namespace {

// Runs the store against real files and compares what is on the disk before and after each call. A
// typical test puts OldContent under ovalis.ini, asks replaceFileContent to write NewContent, then
// checks the result, the bytes and the list of names in the folder, where a leftover temporary
// file would show up. The tests that use a TempFolder each make their own. The last two take a
// folder from the environment and compare with what they found there, since it may hold other
// files.
const std::string OldContent = "[TApplication.Form1]\r\nledt1DriverName_Text=Old\r\n";
// Lone LF and CR too: the store writes bytes, never text.
const std::string NewContent =
    "[TApplication.Form1]\r\nledt1DriverName_Text=" + std::string(5000, 'N') + "\r\nx=a\nb\rc\r\n";

// Sorted because directory_iterator promises no order; the tests compare the whole list with a
// fixed or an earlier one.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads with the limit of a real session file. A test that needs a limit of its own calls the
// two-argument function by its qualified name.
session::FileContent readWholeFile(const std::string& path) {
    return session::readWholeFile(path, session::MaxSessionFileBytes);
}

// A failed query gives INVALID_FILE_ATTRIBUTES, which has all bits set, so a check that bits are
// clear also fails when the file is not there.
DWORD attributesOf(const std::string& path) {
    return ::GetFileAttributesA(path.c_str());
}

TEST(FileStoreWindows, ReplacesAnExistingFileWholeAndLeavesNothingElse) {
    TempFolder folder;
    const std::string ini = folder.file("ovalis.ini");
    writeBytes(ini, OldContent);

    ASSERT_TRUE(replaceFileContent(ini, NewContent));
    EXPECT_EQ(readBytes(ini), NewContent);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"ovalis.ini"});
    const session::FileContent read = readWholeFile(ini);
    EXPECT_EQ(read.outcome, ReadOutcome::Read);
    EXPECT_EQ(read.bytes, NewContent);
}

TEST(FileStoreWindows, ADocumentSavedAndLoadedKeepsItsLineEnds) {
    TempFolder folder;
    const std::string ini = folder.file("ovalis.ini");
    writeBytes(ini, "; kept\r\n[Other]\r\nk=v\r\n");
    session::IniFile document;
    ASSERT_EQ(document.load(ini), session::IniFile::LoadResult::Loaded);
    document.writeString("TApplication.Form1", "ledt1DriverName_Text", "Anna");
    ASSERT_TRUE(document.save(ini));
    // The foreign section comes through unchanged, and the new section goes to the end behind one
    // blank line. Comparing raw bytes would show a CR LF turned into CR CR LF by a stream in text
    // mode.
    EXPECT_EQ(
        readBytes(ini),
        "; kept\r\n[Other]\r\nk=v\r\n\r\n[TApplication.Form1]\r\nledt1DriverName_Text=Anna\r\n");
}

TEST(FileStoreWindows, CreatesAMissingFile) {
    TempFolder folder;
    const std::string ini = folder.file("ovalis.ini");
    EXPECT_EQ(readWholeFile(ini).outcome, ReadOutcome::Missing);
    ASSERT_TRUE(replaceFileContent(ini, NewContent));
    EXPECT_EQ(readBytes(ini), NewContent);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"ovalis.ini"});
    // The new file must not take over attributes that a temporary file may carry.
    EXPECT_EQ(attributesOf(ini) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
}

TEST(FileStoreWindows, AHiddenFileStaysHidden) {
    TempFolder folder;
    const std::string ini = folder.file("ovalis.ini");
    writeBytes(ini, OldContent);
    ASSERT_TRUE(::SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(replaceFileContent(ini, NewContent));
    EXPECT_EQ(readBytes(ini), NewContent);
    EXPECT_NE(attributesOf(ini) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// Every refusal leaves the old content and no temporary file behind.
TEST(FileStoreWindows, RefusalsKeepTheOldContent) {
    // One way to make a replace fail. Setting up and undoing belong together, because the undo
    // needs what the setup made, such as the open handle.
    struct Case {
        const char* what;
        // Makes the file refuse; returns what undoes it (run before cleanup).
        std::function<std::function<void()>(const std::string&)> refuse;
    };
    const Case cases[] = {
        {"read-only attribute",
         [](const std::string& ini) {
             // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda
             // that returns a function cannot do.
             EXPECT_TRUE(::SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_READONLY));
             return std::function<void()>([ini] {
                 // Checked before the attribute is cleared: a failed replace must not have taken
                 // the mark off on its way. It has to go afterwards, since Windows does not delete
                 // a read-only file.
                 EXPECT_NE(attributesOf(ini) & FILE_ATTRIBUTE_READONLY, 0u) << "attribute lost";
                 ::SetFileAttributesA(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
             });
         }},
        {"held open by another program without sharing",
         [](const std::string& ini) {
             // Share mode 0 makes every other attempt to open the file for reading, writing or
             // deleting fail until this handle is closed.
             const HANDLE held = ::CreateFileA(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr);
             EXPECT_NE(held, INVALID_HANDLE_VALUE);
             return std::function<void()>([held] { ::CloseHandle(held); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string ini = folder.file("ovalis.ini");
        writeBytes(ini, OldContent);
        const std::function<void()> undo = c.refuse(ini);
        EXPECT_FALSE(replaceFileContent(ini, NewContent));
        // Listing the folder does not open the file, so this works while the handle is still held.
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"ovalis.ini"});
        // Has to come before readBytes, which could not open the file while the handle without
        // sharing exists.
        undo();
        EXPECT_EQ(readBytes(ini), OldContent);
    }
}

TEST(FileStoreWindows, AFileOverTheLimitIsNotRead) {
    TempFolder folder;
    const std::string ini = folder.file("ovalis.ini");
    writeBytes(ini, OldContent);
    // OldContent has 48 bytes: a limit of 47 refuses it, while the limit of 48 below still reads
    // it whole. The limit itself is allowed.
    const session::FileContent read = session::readWholeFile(ini, OldContent.size() - 1);
    EXPECT_EQ(read.outcome, ReadOutcome::TooLarge);
    // A refused file gives no bytes at all, not the part that would fit.
    EXPECT_EQ(read.bytes, "");
    EXPECT_EQ(session::readWholeFile(ini, OldContent.size()).bytes, OldContent);
}

TEST(FileStoreWindows, AFolderAtTheNameIsLeftAlone) {
    TempFolder folder;
    const std::string ini = folder.file("ovalis.ini");
    fs::create_directory(ini);
    // Unreadable and not Missing: something has the name, so a caller must not take it for a first
    // start.
    EXPECT_EQ(readWholeFile(ini).outcome, ReadOutcome::Unreadable);
    EXPECT_FALSE(replaceFileContent(ini, NewContent));
    EXPECT_TRUE(fs::is_directory(ini));
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"ovalis.ini"});
}

std::string folderFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // A std::string must not be made from a null pointer. An unset variable and an empty one both
    // give an empty text, on which the tests skip.
    return value == nullptr ? std::string() : std::string(value);
}

TEST(FileStoreWindows, AFullDiskKeepsTheOldContent) {
    const std::string folder = folderFromEnvironment("OVALIS_FULL_FOLDER");
    if (folder.empty())
        GTEST_SKIP() << "OVALIS_FULL_FOLDER names no small file system to fill";
    const std::string ini = (fs::path(folder) / "ovalis.ini").string();
    const std::string filler = (fs::path(folder) / "filler").string();
    // Written before the filler, while there is still room for it.
    writeBytes(ini, OldContent);
    {
        // CREATE_ALWAYS empties a filler that an interrupted run left behind.
        const HANDLE file = ::CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const std::string block(4096, 'f');
        DWORD written = 0;
        // Stops at the first block that does not fit. The bound of 1048576 blocks of 4096 bytes, 4
        // GiB, ends the loop if the variable names a large disk by mistake.
        for (int i = 0; i < 1 << 20; ++i)
            if (!::WriteFile(file, block.data(), 4096, &written, nullptr) || written < 4096)
                break;
        // Read before CloseHandle, which may change the thread's last error.
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
        ::CloseHandle(file);
    }
    const std::vector<std::string> before = namesIn(folder);

    // NewContent has 5054 bytes, more than the 4096-byte block that the disk has just refused.
    EXPECT_FALSE(replaceFileContent(ini, NewContent));
    EXPECT_EQ(readBytes(ini), OldContent);
    EXPECT_EQ(namesIn(folder), before);
    // This folder is no TempFolder, so the test removes its own files; the filler would otherwise
    // keep the disk full for the next run.
    fs::remove(filler);
    fs::remove(ini);
}

TEST(FileStoreWindows, ARefusingFolderKeepsTheOldContent) {
    const std::string folder = folderFromEnvironment("OVALIS_REFUSED_FOLDER");
    if (folder.empty())
        GTEST_SKIP() << "OVALIS_REFUSED_FOLDER names no read-only folder with an ovalis.ini";
    const std::string ini = (fs::path(folder) / "ovalis.ini").string();
    // The folder takes no files, so the test cannot write OldContent first; whatever ovalis.ini
    // already holds is the content that must survive.
    const session::FileContent before = readWholeFile(ini);
    ASSERT_EQ(before.outcome, ReadOutcome::Read);
    const std::vector<std::string> names = namesIn(folder);

    EXPECT_FALSE(replaceFileContent(ini, NewContent));
    EXPECT_EQ(readBytes(ini), before.bytes);
    EXPECT_EQ(namesIn(folder), names);
}

} // namespace
