// The session as the racer meets it: what one run leaves in "ovalis.ini" and
// what the next run shows, with real ports found by the start-up scan.
#include "session/IniFile.h"
#include "support/FirstRunFile.h"
#include "support/FormFixture.h"
#include "support/PseudoTerminal.h"
#include "support/TempFolder.h"
#include "window/FormSession.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"

#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>

#include <filesystem>
#include <functional>
#include <system_error>

#include <unistd.h>

namespace {

// Runs TForm1 through start, edit and close against an ovalis.ini in the test's folder, then
// compares the file byte for byte or starts another window on it. A test plants the file first,
// since a window restores its values while it is created, and reads the file back after close() or
// form.reset(), the two points at which a window saves. Pseudo-terminals stand behind the port
// names that the scan is to find. Tests that expect messages collect them in errors through
// createReportingForm.
class FormSession : public FormFixture {
protected:
    QString iniPath() const { return dir.filePath(QStringLiteral("ovalis.ini")); }

    // Replaces the whole file, and without the Text flag, so the CR LF in the literals reaches the
    // disk unchanged. The QFile closes on return, which puts the bytes in place before a window
    // reads them. A failed ASSERT leaves this helper but not the calling test.
    void writeIni(const QByteArray& bytes) {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray readIni() const {
        QFile file(iniPath());
        // The marker tells a file that was never written from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Maps the given port numbers to live pseudo-terminals, so the start-up
    // scan finds exactly those.
    PortNames::Overrides present(std::initializer_list<int> numbers) {
        PortNames::Overrides mapped;
        for (int n : numbers) {
            // The fixture owns the terminals because the returned map holds just their paths; each
            // must stay open while a window may use its port. Calls add to the list, so a test
            // that loops clears it between cases.
            terminals.push_back(std::make_unique<PseudoTerminal>());
            mapped.emplace_back(PortNames::candidateName(n).toStdString(),
                                terminals.back()->slavePath());
        }
        return mapped;
    }

    QStringList ports() const { return form->listBoxTexts(); }

    // A window whose lines for standard error are kept in errors.
    TForm1& createReportingForm(FormEnvironment env) {
        // Set before the window is constructed, because a refused file is already reported during
        // start-up.
        env.reportError = [this](const std::string& line) { errors.push_back(line); };
        form = std::make_unique<TForm1>(std::move(env));
        return *form;
    }
    // Splitting into lines makes contains() match a complete log line, not a part of one.
    QStringList statusLines() const {
        return form->MemoDebugOutput->toPlainText().split(QLatin1Char('\n'));
    }

    std::vector<std::unique_ptr<PseudoTerminal>> terminals;
    std::vector<std::string> errors;
};

// The first run's file with names of its own, so that a restore is told
// apart from the defaults.
const QByteArray StoredCom1Com3 = QByteArray(FirstRunFile)
                                      .replace("=Name_Car_1\r\n", "=Anna\r\n")
                                      .replace("=Name_Car_2\r\n", "=Ben\r\n");

TEST_F(FormSession, FirstRunWritesTheSessionFile) {
    createForm(present({1, 3}));
    EXPECT_EQ(ports(), QStringList({"COM1", "COM3"}));
    EXPECT_EQ(form->listBoxItemIndex(), -1);
    EXPECT_EQ(form->ledt1DriverName->text(), "Name_Car_1");
    // Index 1 is COM3. FirstRunFile holds that selection, so without this step the saved index
    // would be -1 and the comparison would fail.
    form->setListBoxItemIndex(1);
    form->close();
    EXPECT_EQ(readIni(), FirstRunFile);
}

TEST_F(FormSession, NoPortAndNoSelectionWritesFiveLines) {
    createForm();
    form->close();
    // The section header and four keys. With no ports there is no list section at all, and -1
    // stands for no selection.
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
    // The stored index is 1. A scan of COM1 and COM3 has two entries, so 1 is in range and kept; a
    // scan of COM1 alone has one entry, so the selection falls to -1 although the list shown still
    // has two; three scanned entries keep it again.
    for (const Case& c : {Case{{1, 3}, 1}, Case{{1}, -1}, Case{{1, 3, 4}, 1}}) {
        SCOPED_TRACE(c.scanned.size());
        // Written anew for each case, because form.reset() below destroys a window that was never
        // closed, and that saves over the file.
        writeIni(StoredCom1Com3);
        createForm(present(c.scanned));
        EXPECT_EQ(ports(), QStringList({"COM1", "COM3"})) << "the stored list replaces the scan";
        EXPECT_EQ(form->listBoxItemIndex(), c.selected);
        EXPECT_EQ(form->ledt1DriverName->text(), "Anna");
        EXPECT_EQ(form->ledt2DriverName->text(), "Ben");
        form.reset();
        terminals.clear();
    }
}

TEST_F(FormSession, NamesAreStoredWithoutSurroundingBlanks) {
    createForm();
    form->ledt1DriverName->setText(QStringLiteral("  Anna Lena \t"));
    // An empty name is a value of its own: it is stored as an empty entry and must come back
    // empty, not as the default Name_Car_2.
    form->ledt2DriverName->setText(QString());
    form->close();
    EXPECT_TRUE(readIni().contains("ledt1DriverName_Text=Anna Lena\r\n"));
    EXPECT_TRUE(readIni().contains("ledt2DriverName_Text=\r\n"));
    createForm();
    EXPECT_EQ(form->ledt1DriverName->text(), "Anna Lena");
    EXPECT_EQ(form->ledt2DriverName->text(), "");
}

TEST_F(FormSession, ForeignContentAndPortMapSurviveTheSave) {
    // The window's section sits between foreign ones, so the save has to keep the text on both
    // sides, including the comment, the blank lines and a quoted value that itself contains an
    // equals sign.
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
    // The restore has filled the list with COM1 and COM3. Emptying it must delete the stored
    // section, or the next start would bring the old entries back.
    form->setListBoxItems({});
    form->close();
    EXPECT_FALSE(readIni().contains("ListBoxComPorts_Items"));
    EXPECT_TRUE(readIni().contains("ListBoxComPorts_ItemIndex=-1\r\n"));
}

TEST_F(FormSession, SavedOnceAtCloseOrAtDestruction) {
    createForm();
    form->close();
    // Written between close and destruction as a marker: a second save would change these bytes.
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
    // An exact identifier, one in other letter case that still matches, and an unknown one that
    // falls back to poScreenCenter.
    for (const Case& c : {Case{"poDesigned", TPosition::poDesigned},
                          Case{"POSCREENCENTER", TPosition::poScreenCenter},
                          Case{"poNowhere", TPosition::poScreenCenter}}) {
        SCOPED_TRACE(c.identifier);
        writeIni(QByteArray("[TApplication.Form1]\r\nForm1_Position=") + c.identifier + "\r\n");
        createForm();
        EXPECT_EQ(form->Position, c.rule);
        form->show();
        if (c.rule == TPosition::poDesigned) {
            EXPECT_EQ(form->pos(), QPoint(698, 141));
        } else {
            const QPoint offset = form->frameGeometry().center() - screenCentre;
            // The distance is the horizontal plus the vertical offset. Two pixels are allowed
            // because QRect::center() rounds to whole pixels for both rectangles.
            EXPECT_LE(offset.manhattanLength(), 2) << "centred on the screen, frame included";
        }
        form->close();
        form.reset();
    }
}

// A file the start-up does not read is named in the status log and on
// standard error, and the close leaves it as it was and says so once more.
TEST_F(FormSession, ARefusedFileIsNamedAtStartAndKeptAtClose) {
    const std::string path = iniPath().toStdString();
    const std::string target = dir.filePath(QStringLiteral("target.ini")).toStdString();
    struct Case {
        const char* what;
        std::function<void()> make;
        QString statusLine;
        std::string startError;
        std::string closeError;
    };
    const std::vector<Case> cases = {
        {"larger than a start reads",
         [&] {
             // Valid content comes first and the filler alone is as long as the limit, so the file
             // exceeds it by the length of the stored text. A start that read just the head would
             // show Anna.
             QByteArray bytes = StoredCom1Com3;
             bytes.append(QByteArray(int(session::MaxSessionFileBytes), ';'));
             writeIni(bytes);
         },
         "ovalis.ini ist größer als 16 MiB und gilt als beschädigt: nicht gelesen, wird nicht "
         "überschrieben",
         "ovalis: ovalis.ini was not read: it is larger than 16 MiB and taken as damaged; it is "
         "not saved over",
         "ovalis: ovalis.ini could not be saved: it was not read, being larger than 16 MiB, and "
         "is kept"},
        {"a folder under the name", [&] { std::filesystem::create_directory(path); },
         "ovalis.ini kann nicht gelesen werden: wird nicht überschrieben",
         "ovalis: ovalis.ini was not read: it could not be read; it is not saved over",
         "ovalis: ovalis.ini could not be saved: it could not be read, and is kept"},
        {"another user's link",
         [&] {
             std::filesystem::create_symlink(target, path);
             // lchown changes the owner of the link itself; chown would follow it and change the
             // target.
             ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
         },
         "ovalis.ini ist ein Verweis eines anderen Benutzers: nicht gefolgt, nicht gelesen, "
         "wird nicht überschrieben",
         "ovalis: ovalis.ini was not read: it is a symbolic link owned by another user and is "
         "not followed; it is not saved over",
         "ovalis: ovalis.ini could not be saved: it is a symbolic link owned by another user and "
         "is not followed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's link" && ::geteuid() != 0)
            continue; // only root can give a link to another user
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(target);
        // The target holds a valid session, so a start that followed the link would show Anna, and
        // a save through it would alter these bytes.
        writeBytes(target, StoredCom1Com3.toStdString());
        c.make();
        // symlink_status looks at the entry itself, not at what a link points to, so a save that
        // put a regular file in place of the link or folder shows up as a changed type.
        const auto before = std::filesystem::symlink_status(path).type();
        errors.clear();

        createReportingForm(environment());
        EXPECT_TRUE(statusLines().contains(c.statusLine)) << statusLines().join('|').toStdString();
        EXPECT_EQ(form->ledt1DriverName->text(), "Name_Car_1") << "nothing restored";
        EXPECT_EQ(errors, std::vector<std::string>{c.startError});
        form->close();
        EXPECT_EQ(errors, (std::vector<std::string>{c.startError, c.closeError}));
        EXPECT_EQ(std::filesystem::symlink_status(path).type(), before);
        EXPECT_EQ(readBytes(target), StoredCom1Com3.toStdString());
        form.reset();
    }
}

// A save that fails at close says why on standard error, in one line; one
// that works says nothing.
TEST_F(FormSession, AFailedSaveAtCloseIsOneLineOnStandardError) {
    const std::string lfLine = "k=" + std::string(1000, 'v') + "\n";
    std::string growing = "[TApplication.Form1]\n";
    // Fills the file to just under the limit, so that the start still reads it. With 16 MiB
    // (16777216 bytes), 16727 lines of 1003 bytes follow the 21-byte header, 16777202 bytes in
    // all. Ending each line in CR LF adds 16728 bytes, which takes the save past the limit.
    while (growing.size() + lfLine.size() <= session::MaxSessionFileBytes)
        growing += lfLine;
    struct Case {
        const char* what;
        std::string folder; // below the test's folder; must not exist for "a missing folder"
        std::string content;
        std::string error; // empty: saved
    };
    const std::vector<Case> cases = {
        {"saved", "", "", ""},
        {"a missing folder", "missing", "",
         "ovalis: ovalis.ini could not be saved: " + std::generic_category().message(ENOENT)},
        {"CR LF would take it beyond what a start reads", "", growing,
         "ovalis: ovalis.ini could not be saved: it would be larger than 16 MiB, more than a "
         "start reads; the old file is kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path =
            (std::filesystem::path(dir.path().toStdString()) / c.folder / "ovalis.ini").string();
        // Does nothing if the path is absent, so it also suits the missing folder, which must stay
        // missing for the save to fail with ENOENT.
        std::filesystem::remove_all(path);
        if (!c.content.empty())
            writeBytes(path, c.content);
        errors.clear();
        FormEnvironment env = environment();
        env.iniFileName = path;
        createReportingForm(std::move(env));
        // A missing file or folder is no error at start; the missing folder is reported when the
        // close tries to save.
        EXPECT_TRUE(errors.empty());
        form->close();
        EXPECT_EQ(errors,
                  c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
        if (!c.content.empty()) {
            // Compared inside EXPECT_TRUE so that a mismatch does not print both 16 MiB strings.
            EXPECT_TRUE(readBytes(path) == c.content) << "the old file, byte for byte";
        }
        form.reset();
    }
}

// main() reads the file once, before the window exists; the window restores
// its values from that read, not from a second one.
TEST_F(FormSession, TheRestoreUsesTheStartUpRead) {
    writeIni(StoredCom1Com3);
    const session::StartupSettings settings = session::readStartupSettings(iniPath().toStdString());
    // Changes the file after the read. A window that read it again would show "Changed since" in
    // place of Anna.
    writeIni("[TApplication.Form1]\r\nledt1DriverName_Text=Changed since\r\n");

    FormEnvironment env = FormEnvironment::fromSystem(settings);
    const FormEnvironment fixture = environment();
    // Just the ports, the waits and the file name come from the fixture; the rest of env, with the
    // settings read above, stays as fromSystem built it.
    env.portNames = fixture.portNames;
    env.wait = fixture.wait;
    env.iniFileName = fixture.iniFileName;
    createReportingForm(std::move(env));
    EXPECT_EQ(form->ledt1DriverName->text(), "Anna");
    EXPECT_EQ(ports(), QStringList({"COM1", "COM3"}));
    EXPECT_TRUE(errors.empty());
}

} // namespace

OVALIS_QT_TEST_MAIN
