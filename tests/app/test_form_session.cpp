// The session as the racer meets it: what one run leaves in "ovalis.ini" and
// what the next run shows, with real ports found by the start-up scan.
#include "FirstRunFile.h"
#include "FormFixture.h"
#include "FormSession.h"
#include "IniFile.h"
#include "LabeledEdit.h"
#include "PseudoTerminal.h"

#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>

#include <fstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The address-space limit below cannot be combined with the shadow memory of
// the address sanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define OVALIS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for the feature is nested because a compiler without __has_feature could not parse the
// call, even behind a defined() in the same condition.
#define OVALIS_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// Drives the main window through whole runs against one session file in the fixture's folder. A
// test typically writes the file, creates the window with a chosen set of ports, changes or checks
// its controls, and then reads back the bytes left by closing or destroying it. The last two tests
// leave the window out and call readPortOverrides directly on that same path. Order matters
// throughout, because a window that was never closed still saves when it is destroyed.
class FormSession : public FormFixture {
protected:
    QString iniPath() const { return dir.filePath(QStringLiteral("ovalis.ini")); }

    void writeIni(const QByteArray& bytes) {
        QFile file(iniPath());
        // A failed assertion returns from this helper only; the calling test goes on with whatever
        // file is there.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray readIni() const {
        QFile file(iniPath());
        // The marker keeps a file that was never written apart from one that was written empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Maps the given port numbers to live pseudo-terminals, so the start-up
    // scan finds exactly those.
    PortNames::Overrides present(std::initializer_list<int> numbers) {
        PortNames::Overrides mapped;
        for (int n : numbers) {
            // The fixture holds the terminals because the returned map carries only their path
            // names; they must outlive the window's scan.
            terminals.push_back(std::make_unique<PseudoTerminal>());
            mapped.emplace_back(PortNames::candidateName(n).toStdString(),
                                terminals.back()->slavePath());
        }
        return mapped;
    }

    QStringList ports() const { return form->listBoxTexts(); }

    std::vector<std::unique_ptr<PseudoTerminal>> terminals;
};

// The index counts from zero, so 1 selects COM3, the second of the two stored items.
const QByteArray StoredCom1Com3 = "[TApplication.Form1]\r\n"
                                  "ledt1DriverName_Text=Anna\r\n"
                                  "ledt2DriverName_Text=Ben\r\n"
                                  "ListBoxComPorts_ItemIndex=1\r\n"
                                  "Form1_Position=poScreenCenter\r\n"
                                  "\r\n"
                                  "[TApplication.Form1.ListBoxComPorts_Items]\r\n"
                                  "Count=2\r\n"
                                  "Item0=COM1\r\n"
                                  "Item1=COM3\r\n";

TEST_F(FormSession, FirstRunWritesTheSessionFile) {
    createForm(present({1, 3}));
    EXPECT_EQ(ports(), QStringList({"COM1", "COM3"}));
    EXPECT_EQ(form->ListBoxItemIndex(), -1);
    EXPECT_EQ(form->ledt1DriverName->text(), "Name_Car_1");
    form->setListBoxItemIndex(1);
    form->close();
    EXPECT_EQ(readIni(), FirstRunFile);
}

TEST_F(FormSession, NoPortAndNoSelectionWritesFiveLines) {
    createForm();
    form->close();
    // The whole file is compared, so this also shows that an empty port list writes no list
    // section at all.
    EXPECT_EQ(readIni(), "[TApplication.Form1]\r\n"
                         "ledt1DriverName_Text=Name_Car_1\r\n"
                         "ledt2DriverName_Text=Name_Car_2\r\n"
                         "ListBoxComPorts_ItemIndex=-1\r\n"
                         "Form1_Position=poScreenCenter\r\n");
}

TEST_F(FormSession, StoredSelectionIsTestedAgainstTheScannedList) {
    struct Case {
        std::initializer_list<int> scanned;
        int selected;
    };
    // With only COM1 scanned, the stored index 1 has no counterpart in the scan and the selection
    // falls to -1, although the list shown still has both stored names. An additional COM4 leaves
    // index 1 valid.
    for (const Case& c : {Case{{1, 3}, 1}, Case{{1}, -1}, Case{{1, 3, 4}, 1}}) {
        SCOPED_TRACE(c.scanned.size());
        writeIni(StoredCom1Com3);
        createForm(present(c.scanned));
        EXPECT_EQ(ports(), QStringList({"COM1", "COM3"})) << "the stored list replaces the scan";
        EXPECT_EQ(form->ListBoxItemIndex(), c.selected);
        EXPECT_EQ(form->ledt1DriverName->text(), "Anna");
        EXPECT_EQ(form->ledt2DriverName->text(), "Ben");
        // This window was not closed, so it saves here. That has to happen before the next case
        // writes its file, or the save would replace the bytes under test.
        form.reset();
        terminals.clear();
    }
}

TEST_F(FormSession, NamesAreStoredWithoutSurroundingBlanks) {
    createForm();
    form->ledt1DriverName->setText(QStringLiteral("  Anna Lena \t"));
    form->ledt2DriverName->setText(QString());
    form->close();
    EXPECT_TRUE(readIni().contains("ledt1DriverName_Text=Anna Lena\r\n"));
    EXPECT_TRUE(readIni().contains("ledt2DriverName_Text=\r\n"));
    // The second window reads what the first one saved. The empty name must come back empty and
    // not turn into the default Name_Car_2.
    createForm();
    EXPECT_EQ(form->ledt1DriverName->text(), "Anna Lena");
    EXPECT_EQ(form->ledt2DriverName->text(), "");
}

TEST_F(FormSession, ForeignContentAndPortMapSurviveTheSave) {
    // The session's sections sit between foreign ones, and the value of x holds quotes and a
    // second equals sign, so a save that parsed and reformatted foreign lines would show.
    const QByteArray foreign = "; kept\r\n[Ports]\r\nCOM9=/dev/pts/77\r\n\r\n" + StoredCom1Com3 +
                               "\r\n[Other]\r\nx=\"1=2\"\r\n";
    writeIni(foreign);
    createForm();
    form->close();
    const QByteArray saved = readIni();
    EXPECT_TRUE(
        saved.startsWith("; kept\r\n[Ports]\r\nCOM9=/dev/pts/77\r\n\r\n[TApplication.Form1]"))
        << saved.toStdString();
    // The list is written anew, as a new section at the end of the file.
    EXPECT_TRUE(saved.contains("\r\n\r\n[Other]\r\nx=\"1=2\"\r\n\r\n"
                               "[TApplication.Form1.ListBoxComPorts_Items]\r\n"))
        << saved.toStdString();
}

TEST_F(FormSession, EmptyPortListRemovesTheListSection) {
    writeIni(StoredCom1Com3);
    createForm();
    // The window had loaded COM1 and COM3 from the file; emptying the list also takes away the
    // selection, hence the -1 below.
    form->setListBoxItems({});
    form->close();
    EXPECT_FALSE(readIni().contains("ListBoxComPorts_Items"));
    EXPECT_TRUE(readIni().contains("ListBoxComPorts_ItemIndex=-1\r\n"));
}

TEST_F(FormSession, SavedOnceAtCloseOrAtDestruction) {
    createForm();
    form->close();
    // Replacing the file after the close makes a second save visible, since it would alter these
    // bytes.
    writeIni("changed by another copy\r\n");
    form.reset(); // the window was closed: destruction saves nothing more
    EXPECT_EQ(readIni(), "changed by another copy\r\n");

    createForm();
    form->ledt1DriverName->setText(QStringLiteral("Destroyed"));
    form.reset(); // never closed: destruction saves
    EXPECT_TRUE(readIni().contains("ledt1DriverName_Text=Destroyed\r\n"));
}

TEST_F(FormSession, PlacementRuleTakesEffectAtFirstShow) {
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    struct Case {
        const char* identifier;
        TPosition rule;
    };
    // The three cases are an exact identifier, one in other letter case, and an unknown one that
    // falls back to the screen centre.
    for (const Case& c : {Case{"poDesigned", TPosition::poDesigned},
                          Case{"POSCREENCENTER", TPosition::poScreenCenter},
                          Case{"poNowhere", TPosition::poScreenCenter}}) {
        SCOPED_TRACE(c.identifier);
        writeIni(QByteArray("[TApplication.Form1]\r\nForm1_Position=") + c.identifier + "\r\n");
        createForm();
        // The rule is already held before the window is shown; the position it leads to is checked
        // only after show().
        EXPECT_EQ(form->Position, c.rule);
        form->show();
        if (c.rule == TPosition::poDesigned) {
            EXPECT_EQ(form->pos(), QPoint(698, 141));
        } else {
            const QPoint offset = form->frameGeometry().center() - screenCentre;
            // Centres are whole pixels, so rounding can put each axis off by one; the Manhattan
            // length adds both axes, which gives 2.
            EXPECT_LE(offset.manhattanLength(), 2) << "centred on the screen, frame included";
        }
        form->close();
        form.reset();
    }
}

// main() reads the port names before the window exists; whatever the file
// holds, start-up goes on, with no overrides when the file cannot serve.
TEST_F(FormSession, PortOverridesComeFromThePortsSectionOrThereAreNone) {
    struct Case {
        const char* what;
        std::string file; // empty: no file
        PortNames::Overrides expected;
    };
    std::string tooLarge = "[Ports]\r\nCOM7=/dev/ttyUSB3\r\n";
    // One byte over the limit. The valid COM7 line stays in front, so an empty result shows that
    // the file was refused and not merely that it held no ports.
    tooLarge.resize(session::MaxSessionFileBytes + 1, ';');
    const std::vector<Case> cases = {
        {"no file", "", {}},
        {"a section in any letter case, the first of equal keys counting",
         "[TApplication.Form1]\r\nCOM1=/dev/x\r\n[ports]\r\nCOM7 = /dev/ttyUSB3\r\n"
         "com7=/dev/ttyUSB4\r\nCOM8=/dev/ttyACM0\r\n",
         {{"COM7", "/dev/ttyUSB3"}, {"COM8", "/dev/ttyACM0"}}},
        {"a file beyond the size limit", tooLarge, {}},
    };
    const std::string path = iniPath().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the "no file" case could find a file, as an empty text writes none.
        std::remove(path.c_str());
        if (!c.file.empty())
            std::ofstream(path, std::ios::binary) << c.file;
        EXPECT_EQ(readPortOverrides(path), c.expected);
    }
    std::remove(path.c_str());
    std::filesystem::create_directory(path);
    EXPECT_EQ(readPortOverrides(path), PortNames::Overrides{}) << "a folder under the name";
}

// Reading a large file needs memory in proportion to it; when there is none
// the read gives up instead of ending the program.
TEST_F(FormSession, PortOverridesReadOutOfMemoryGivesNoneInsteadOfEndingTheProgram) {
#ifdef OVALIS_ADDRESS_SANITIZER
    GTEST_SKIP() << "an address-space limit and the address sanitizer exclude each other";
#else
    // Short distinct keys, just within the size limit: the most index per byte.
    std::string file = "[Ports]\r\n";
    file.reserve(session::MaxSessionFileBytes);
    // The 16 bytes kept free cover the longest line: "k", seven digits and "=" with the line end
    // make 11, so the file stays below the limit.
    for (int n = 0; file.size() + 16 < session::MaxSessionFileBytes; ++n)
        file.append("k").append(std::to_string(n)).append("=\r\n");
    const std::string path = iniPath().toStdString();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the fork.
    std::ofstream(path, std::ios::binary) << file;

    // The limit is set in a child, so it does not bind the test program, and a crash there reaches
    // the parent as a signal in the wait status.
    const pid_t child = ::fork();
    if (child == 0) {
        // Room for the file's bytes, not for the index of its 1.6 million keys.
        long pages = 0;
        // The first number in statm is the total size of the address space in pages.
        std::ifstream("/proc/self/statm") >> pages;
        // The limit is relative to what the child already has mapped, including the parent's copy
        // of the file text: current size in bytes plus 48 MiB.
        const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (48u << 20);
        const rlimit bounded{limit, limit};
        // The child ends through _exit in each branch, so it runs neither the fixture's cleanup
        // nor the rest of the tests. Its codes are 0 for no overrides, 1 for some, and 2 when the
        // limit could not be set.
        if (::setrlimit(RLIMIT_AS, &bounded) != 0)
            ::_exit(2);
        ::_exit(readPortOverrides(path).empty() ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exception that nobody catches would abort the child, which counts as ended by a signal
    // and not as exited.
    ASSERT_TRUE(WIFEXITED(status)) << "the read ended the program (signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

} // namespace

OVALIS_QT_TEST_MAIN
