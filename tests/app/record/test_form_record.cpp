// The race record as the window keeps it: "[Record]" in the session file
// switches it on, every reset while connected starts a file, every recorded
// passage adds the line the front panel agrees with, and a failure is one
// status line per race while the timing goes on. The record writes on a
// thread of its own: a disk that does not answer holds neither the connect
// nor the ticks, and the lines follow once it answers.
#include "record/HandedCall.h"
#include "record/RecordThread.h"
#include "support/EventLoop.h"
#include "support/FormFixture.h"
#include "support/PseudoTerminal.h"
#include "support/PythonCsv.h"
#include "support/StallingFileSystem.h"
#include "support/TempFolder.h"
#include "timing/race_record_line.h"
#include "window/widgets/LabeledEdit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> csvFilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::is_directory(folder))
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".csv")
                names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

QStringList recordLinesIn(const QPlainTextEdit* memo) {
    return memo->toPlainText().split(QLatin1Char('\n')).filter(QStringLiteral("Rennprotokoll: "));
}

class FormRecord : public TrackFormFixture {
protected:
    void connect(const std::string& recordFolder) {
        FormEnvironment env = onTrack();
        env.recordFolder = recordFolder;
        env.driverNames[6] = " Fiete ";
        LinkedFormFixture::connect(std::move(env));
    }

    std::string records() const { return dir.filePath("races").toStdString(); }

    // A folder on a disk that does not answer, for 20 s at most; none
    // where FUSE cannot be mounted.
    std::unique_ptr<StallingFileSystem> stallingDisk() {
        const std::string slow = dir.filePath("slow").toStdString();
        fs::create_directory(slow);
        auto stalled = std::make_unique<StallingFileSystem>(slow, std::chrono::seconds(20));
        return stalled->valid() ? std::move(stalled) : nullptr;
    }

    // Until the record has done what the window handed it, and its status
    // lines, queued to the window, are in the log.
    void catchUp() {
        ASSERT_TRUE(form->recordCaughtUp(std::chrono::seconds(5)))
            << "the race record did not catch up within 5 s";
        QCoreApplication::sendPostedEvents(nullptr, record::HandedCall::kind());
    }
};

// What the process writes on standard error while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture() : file_(std::tmpfile()), saved_(::dup(2)) {
        std::fflush(stderr);
        ::dup2(::fileno(file_), 2);
    }
    ~StandardErrorCapture() {
        restore();
        std::fclose(file_);
    }
    std::string text() {
        restore();
        std::string text;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;)
            text += char(c);
        return text;
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_;
};

using std::chrono::system_clock;

timing::LocalTime localTimeOf(system_clock::time_point at) {
    const std::time_t seconds = system_clock::to_time_t(at);
    std::tm tm{};
    ::localtime_r(&seconds, &tm);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
            tm.tm_min,         tm.tm_sec,     int(ms)};
}

// A moment of the record, as its lines write it, between two of ours.
struct Moments {
    system_clock::time_point from;
    system_clock::time_point to;

    bool holds(const std::string& recorded) const {
        // The same width everywhere: the text orders as the time does.
        return isoLocalTime(localTimeOf(from)) <= recorded &&
               recorded <= isoLocalTime(localTimeOf(to));
    }
    // The names a race file started between them may have.
    std::set<std::string> fileNames() const {
        std::set<std::string> names;
        for (auto at = std::chrono::floor<std::chrono::seconds>(from); at <= to;
             at += std::chrono::seconds(1))
            names.insert(recordFileName(localTimeOf(at)));
        return names;
    }
};

// Fields of a record row, without the wall-clock time.
std::vector<std::string> withoutTime(std::vector<std::string> row) {
    if (!row.empty())
        row.erase(row.begin());
    return row;
}

} // namespace

TEST_F(FormRecord, WithoutAFolderNothingIsWritten) {
    connect("");
    pass(1, 1000);
    form->close();
    EXPECT_TRUE(csvFilesIn(dir.path().toStdString()).empty());
    EXPECT_TRUE(recordLinesIn(form->MemoDebugOutput).isEmpty());
}

TEST_F(FormRecord, EveryRecordedPassageIsALineTheFrontPanelAgreesWith) {
    if (!pythonAvailable())
        GTEST_SKIP() << "python3 with its csv module is not installed";
    connect(records());
    form->ledt1DriverName->setText(QStringLiteral("Smith, \"Ace\""));
    form->ledt2DriverName->setText(QStringLiteral("J\u00fcrgen\nzwei Zeilen"));
    struct Step {
        const char* what;
        QByteArray reply;
        std::vector<std::string> row; // empty: no line
        const char* car1Time = nullptr;
    };
    QByteArray badSum = telegramFor(1, 5000);
    badSum[11] = char(badSum[11] ^ 1);
    const std::vector<Step> steps = {
        {"first passage: no lap, no best lap",
         telegramFor(1, 123456),
         {"1", "Smith, \"Ace\"", "123456", "", "0", ""},
         "123.456"},
        {"car 2 with its name",
         telegramFor(2, 5000),
         {"2", "J\xc3\xbcrgen\nzwei Zeilen", "5000", "", "0", ""}},
        {"first lap, never a best lap",
         telegramFor(1, 131456),
         {"1", "Smith, \"Ace\"", "131456", "8000", "1", ""},
         "8"},
        {"a wrong checksum records nothing", badSum, {}},
        // Named as the page names them, so the report does too.
        {"car 5 has no name field nor a [Drivers] name",
         telegramFor(5, 9000),
         {"5", "Auto 5", "9000", "", "0", ""}},
        {"car 6 by its [Drivers] name", telegramFor(6, 9050), {"6", "Fiete", "9050", "", "0", ""}},
        {"a car outside the table records nothing", telegramFor(9, 9100), {}},
        {"two telegrams in one read record nothing", telegramFor(1, 1) + telegramFor(2, 2), {}},
        {"third passage: the best lap",
         telegramFor(1, 138956),
         {"1", "Smith, \"Ace\"", "138956", "7500", "2", "7500"},
         "7.5"},
        {"a lap of 0 ms or less is no lap: not recorded, not shown",
         telegramFor(1, 138456),
         {},
         "7.5"},
        {"the next lap is timed from it",
         telegramFor(1, 146456),
         {"1", "Smith, \"Ace\"", "146456", "8000", "3", "7500"},
         "8"},
        {"a second lap of car 2, not yet a best one",
         telegramFor(2, 17000),
         {"2", "J\xc3\xbcrgen\nzwei Zeilen", "17000", "12000", "1", ""}},
        {"a lap of 10 s or more can be the best lap",
         telegramFor(2, 29500),
         {"2", "J\xc3\xbcrgen\nzwei Zeilen", "29500", "12500", "2", "12500"}},
    };
    std::vector<std::vector<std::string>> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        tickWith(step.reply);
        if (!step.row.empty())
            expected.push_back(step.row);
        if (step.car1Time) {
            EXPECT_EQ(form->ledt1Time->text(), step.car1Time);
        }
    }
    catchUp();
    const std::vector<std::string> files = csvFilesIn(records());
    ASSERT_EQ(files.size(), 1u);
    const std::optional<CsvRows> rows = readWithPythonCsv(files[0]);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(withoutTime((*rows)[i + 1]), expected[i]) << "row " << i + 1;
    EXPECT_EQ(form->ledt2TimeBest->text(), "12.5");
    EXPECT_EQ(std::to_string(form->cars()[2].BestLap), rows->back()[6]);
    EXPECT_TRUE(recordLinesIn(form->MemoDebugOutput).isEmpty());
}

TEST_F(FormRecord, EachResetWhileConnectedStartsAFileAndEmptyOnesGo) {
    connect(records());
    pass(1, 1000);
    // Two races within a second get two files.
    reset();
    pass(2, 2000);
    reset(); // no passage in this one
    catchUp();
    ASSERT_EQ(csvFilesIn(records()).size(), 3u);
    form->ButtonConnectSerPort->click(); // disconnect
    form->btnLapReset->click();          // not connected: no new file
    catchUp();
    EXPECT_EQ(csvFilesIn(records()).size(), 3u);
    form->close();
    const std::vector<std::string> files = csvFilesIn(records());
    ASSERT_EQ(files.size(), 2u) << "the race without a passage is removed on closing";
    EXPECT_NE(readBytes(files[0]).find(",1,Name_Car_1,1000,,0,\r\n"), std::string::npos);
    EXPECT_NE(readBytes(files[1]).find(",2,Name_Car_2,2000,,0,\r\n"), std::string::npos);
}

// The field keeps what was typed; the record gets the name as every view
// shows it, cut after 40 characters.
TEST_F(FormRecord, ALongNameIsRecordedCutShort) {
    connect(records());
    const QString typed = QStringLiteral("\u00d6") + QString(30000, QLatin1Char('x'));
    form->ledt1DriverName->setText(typed);
    pass(1, 1000);
    form->close();
    EXPECT_EQ(form->ledt1DriverName->text(), typed);
    const std::vector<std::string> files = csvFilesIn(records());
    ASSERT_EQ(files.size(), 1u);
    const std::string cut = "\u00d6" + std::string(39, 'x');
    EXPECT_NE(readBytes(files[0]).find(",1," + cut + ",1000,,0,\r\n"), std::string::npos)
        << readBytes(files[0]).substr(0, 300);
}

TEST_F(FormRecord, AFailureIsOneStatusLinePerRaceAndTheTimingGoesOn) {
    // A file where the folder should be: the folder cannot be made.
    const std::string blocked = dir.filePath("blocked").toStdString();
    writeBytes(blocked, "");
    StandardErrorCapture standardError;
    connect(blocked + "/races");
    pass(1, 1000);
    pass(1, 9000);
    EXPECT_EQ(form->ledt1Time->text(), "8");
    EXPECT_EQ(form->ledt1Laps->text(), "1");
    catchUp();
    QStringList lines = recordLinesIn(form->MemoDebugOutput);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Rennprotokoll: Ordner ") +
                                    QString::fromStdString(blocked) + "/races"))
        << lines[0].toStdString();
    reset();
    pass(1, 20000);
    catchUp();
    lines = recordLinesIn(form->MemoDebugOutput);
    EXPECT_EQ(lines.size(), 2) << "once more for the new race";
    // The same reasons on standard error, one line each (the toolkit may
    // write warnings of its own there).
    QStringList expected;
    for (const QString& line : lines)
        expected << QStringLiteral("ovalis: race record: ") +
                        line.mid(QStringLiteral("Rennprotokoll: ").size());
    EXPECT_EQ(QString::fromStdString(standardError.text())
                  .split(QLatin1Char('\n'))
                  .filter(QStringLiteral("ovalis: race record: ")),
              expected);

    // The window's timer makes the record's next attempt: once the folder
    // can be made, the waiting line is written without another passage.
    fs::remove(blocked);
    QElapsedTimer clock;
    clock.start();
    // The file is made before its lines are written: wait for the line.
    const std::string waiting = ",1,Name_Car_1,20000,,0,\r\n";
    const auto written = [&] {
        const std::vector<std::string> made = csvFilesIn(blocked + "/races");
        return !made.empty() && readBytes(made[0]).ends_with(waiting);
    };
    while (!written() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const std::vector<std::string> files = csvFilesIn(blocked + "/races");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readBytes(files[0]).substr(readBytes(files[0]).size() - 25), waiting)
        << "waited 5 s for the waiting line";
}

// Another user's "races" link in the start folder: the race files do not go
// where that user chose, the status log says why, and the timing goes on.
TEST_F(FormRecord, AnotherUsersRacesLinkIsNotFollowed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a link to another user";
    const std::string elsewhere = dir.filePath("elsewhere").toStdString();
    fs::create_directory(elsewhere);
    fs::create_symlink(elsewhere, records());
    ASSERT_EQ(::lchown(records().c_str(), 65534, 65534), 0);
    connect(records());
    pass(1, 1000);
    pass(1, 9000);
    EXPECT_EQ(form->ledt1Time->text(), "8");
    catchUp();
    EXPECT_EQ(recordLinesIn(form->MemoDebugOutput).join(QLatin1Char('\n')).toStdString(),
              "Rennprotokoll: Ordner " + records() + " kann nicht angelegt werden: " + records() +
                  " ist ein Verweis eines anderen Benutzers: nicht gefolgt");
    form->close();
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "no race file where the link leads";
}

// The record folder on a mount that does not answer: the connect, the
// ticks and a reset go on as without a record while the record waits for
// the disk; once the disk answers, every line of both races is written.
TEST_F(FormRecord, ADiskThatDoesNotAnswerHoldsNeitherTheConnectNorTheTicks) {
    const auto stalled = stallingDisk();
    if (!stalled)
        GTEST_SKIP() << "cannot mount a FUSE file system here (needs root and /dev/fuse)";
    const std::string slow = stalled->path();
    connect(slow + "/races");
    pass(1, 1000);
    pass(1, 9000);
    EXPECT_EQ(form->ledt1Time->text(), "8");
    reset();
    pass(2, 20000);
    pass(2, 27500);
    EXPECT_EQ(form->ledt2Time->text(), "7.5");
    EXPECT_EQ(form->ledt2Laps->text(), "1");
    EXPECT_FALSE(stalled->releasedByLimit())
        << "the window waited for the disk until the stall ended after 20 s";
    EXPECT_FALSE(form->recordCaughtUp(std::chrono::milliseconds(200)))
        << "the record was not held by the disk: the stall proves nothing";

    stalled->release();
    catchUp();
    const std::vector<std::string> files = csvFilesIn(slow + "/races");
    ASSERT_EQ(files.size(), 2u) << "one file per race";
    const std::string first = readBytes(files[0]);
    const std::string second = readBytes(files[1]);
    EXPECT_NE(first.find(",1,Name_Car_1,1000,,0,\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find(",1,Name_Car_1,9000,8000,1,\r\n"), std::string::npos) << first;
    EXPECT_NE(second.find(",2,Name_Car_2,20000,,0,\r\n"), std::string::npos) << second;
    EXPECT_NE(second.find(",2,Name_Car_2,27500,7500,1,\r\n"), std::string::npos) << second;
}

// The record writes a call whenever the disk lets it, but with the moment
// the call was made: a disk that answers seconds late gives the race file
// the name of the reset and each line the moment of its passage.
TEST_F(FormRecord, ADiskThatAnswersLateKeepsTheMomentsOfTheResetAndThePassages) {
    const auto stalled = stallingDisk();
    if (!stalled)
        GTEST_SKIP() << "cannot mount a FUSE file system here (needs root and /dev/fuse)";
    const std::string slow = stalled->path();
    const auto beforeConnect = system_clock::now();
    connect(slow + "/races"); // its reset starts the race
    const Moments reset{beforeConnect, system_clock::now()};
    // The passages come seconds after the reset, so that a file named
    // after any later call, or after the disk's answer, shows.
    runEventLoop(std::chrono::milliseconds(1500));
    std::vector<Moments> passages;
    for (const std::int32_t unitTime : {1000, 9000}) {
        const auto before = system_clock::now();
        pass(1, unitTime);
        passages.push_back({before, system_clock::now()});
    }
    // The disk keeps them waiting long enough for its own moments to differ
    // by seconds.
    runEventLoop(std::chrono::milliseconds(2000));
    ASSERT_FALSE(form->recordCaughtUp(std::chrono::milliseconds(0)))
        << "the record was not held by the disk: the stall proves nothing";
    ASSERT_FALSE(stalled->releasedByLimit());
    stalled->release();
    // The calls that met the mount fail; the record's next try, a second
    // on, finds the folder below.
    const auto written = [&] {
        const std::vector<std::string> files = csvFilesIn(slow + "/races");
        return files.size() == 1 &&
               readBytes(files[0]).find(",1,Name_Car_1,9000,8000,1,\r\n") != std::string::npos;
    };
    ASSERT_TRUE(runEventLoopUntil(written, 5000))
        << "the passages did not reach the file within 5 s of the disk answering";
    const std::vector<std::string> files = csvFilesIn(slow + "/races");
    const std::set<std::string> names = reset.fileNames();
    EXPECT_TRUE(names.count(fs::path(files[0]).filename().string()))
        << files[0] << " is not named after the reset, " << *names.begin();
    const std::optional<CsvRows> rows = readWithPythonCsv(files[0]);
    if (!rows)
        GTEST_SKIP() << "python3 with its csv module is not installed";
    ASSERT_EQ(rows->size(), passages.size() + 1);
    for (std::size_t i = 0; i < passages.size(); ++i)
        EXPECT_TRUE(passages[i].holds((*rows)[i + 1][0]))
            << "row " << i + 1 << " at " << (*rows)[i + 1][0] << ", the passage at "
            << isoLocalTime(localTimeOf(passages[i].from));
}

// Closing the window while the disk does not answer: the close waits a
// while for the last lines, then goes on and says so; the record writes
// them on its own once the disk answers.
TEST_F(FormRecord, ClosingWhileTheDiskDoesNotAnswerWaitsOnlyAWhile) {
    const auto stalled = stallingDisk();
    if (!stalled)
        GTEST_SKIP() << "cannot mount a FUSE file system here (needs root and /dev/fuse)";
    const std::string slow = stalled->path();
    StandardErrorCapture standardError;
    connect(slow + "/races");
    pass(1, 1000);
    form->close();
    EXPECT_FALSE(stalled->releasedByLimit())
        << "the close waited for the disk until the stall ended after 20 s";
    const QString said = QStringLiteral("Ordner ") + QString::fromStdString(slow) +
                         QStringLiteral("/races antwortet nicht; die letzten Zeilen sind "
                                        "vielleicht nicht geschrieben");
    EXPECT_EQ(recordLinesIn(form->MemoDebugOutput).join(QLatin1Char('\n')).toStdString(),
              ("Rennprotokoll: " + said).toStdString());

    // The window goes: its record has given up already, so it neither
    // waits for the disk again nor says so again.
    QElapsedTimer destroying;
    destroying.start();
    form.reset();
    EXPECT_LT(destroying.elapsed(), RecordThread::ClosePatience.count() / 2)
        << "ms to destroy the window after its close gave up";
    const QString printed = QString::fromStdString(standardError.text());
    EXPECT_EQ(printed.count(said), 1) << printed.toStdString();

    stalled->release();
    const auto written = [&] {
        const std::vector<std::string> files = csvFilesIn(slow + "/races");
        return files.size() == 1 &&
               readBytes(files[0]).find(",1,Name_Car_1,1000,,0,\r\n") != std::string::npos;
    };
    EXPECT_TRUE(runEventLoopUntil(written, 5000))
        << "the passage did not reach the file within 5 s of the disk answering";
}

TEST_F(FormRecord, TheSessionSaveKeepsTheRecordSection) {
    const std::string ini = dir.filePath("ovalis.ini").toStdString();
    writeBytes(ini, "[Record]\r\nFolder=races\r\n\r\n[TApplication.Form1]\r\n"
                    "ledt1DriverName_Text=Ann\r\n");
    createForm();
    form->ledt1DriverName->setText(QStringLiteral("Bea"));
    form->close();
    const std::string saved = readBytes(ini);
    EXPECT_EQ(saved.rfind("[Record]\r\nFolder=races\r\n", 0), 0u) << saved;
    EXPECT_NE(saved.find("ledt1DriverName_Text=Bea"), std::string::npos);
}

OVALIS_QT_TEST_MAIN
