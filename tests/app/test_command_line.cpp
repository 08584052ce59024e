// The installed program's command line, run as a racer would run it: help
// and version without a display, a refusal of unknown arguments before any
// window exists, the toolkit's own options, and a window that closes and
// saves its session when the desktop or the terminal asks the program to end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <string>

#include "TempFolder.h"

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

// The environment of a machine without any display.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

QProcessEnvironment offscreen() {
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

Outcome run(const QStringList& arguments, const QProcessEnvironment& environment,
            const QString& folder) {
    QProcess process;
    QProcessEnvironment withRuntimeFolder = environment;
    // Else the toolkit warns on stderr about a missing runtime folder.
    withRuntimeFolder.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    process.setProcessEnvironment(withRuntimeFolder);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(OVALIS_PATH), arguments);
    // A window would wait for the racer; these runs must end by themselves.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

TEST(CommandLine, AnswersAndRefusalsComeWithoutAWindow) {
    struct Case {
        const char* what;
        QStringList arguments;
        bool display;
        int exitCode;
        QString out; // a piece of stdout
        QString err; // a piece of stderr; stderr holds one line exactly then
    };
    const Case cases[] = {
        {"help without a display", {"--help"}, false, 0, "Usage:", ""},
        {"short help", {"-h"}, false, 0, "--version", ""},
        {"version without a display", {"--version"}, false, 0, "ovalis " OVALIS_VERSION "\n", ""},
        {"short version", {"-v"}, false, 0, "ovalis " OVALIS_VERSION, ""},
        {"help after a toolkit option", {"-style", "fusion", "--help"}, false, 0, "Usage:", ""},
        {"unknown long option", {"--fullscreen"}, true, 2, "", "fullscreen"},
        {"unknown short option", {"-x"}, true, 2, "", "'x'"},
        {"stray argument", {"ovalis.ini"}, true, 2, "", "unexpected argument 'ovalis.ini'"},
        {"unknown option beside a toolkit option",
         {"-platform", "offscreen", "--bogus"},
         false,
         2,
         "",
         "bogus"},
        {"no display at all", {}, false, 1, "", "needs a graphical display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const Outcome outcome = run(c.arguments, c.display ? offscreen() : withoutDisplay(),
                                    QString::fromStdString(folder.path().string()));
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_TRUE(outcome.out.contains(c.out)) << outcome.out.toStdString();
        if (c.err.isEmpty()) {
            EXPECT_EQ(outcome.err, QString());
        } else {
            EXPECT_TRUE(outcome.err.contains(c.err)) << outcome.err.toStdString();
            EXPECT_EQ(outcome.err.count(QLatin1Char('\n')), 1) << outcome.err.toStdString();
        }
        // No window ran: a window saves the session when it closes.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "ovalis.ini"));
    }
}

// Whether the process has its own handler for the signal yet (SigCgt in
// /proc): a signal sent before that would end it without a save.
bool catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

TEST(CommandLine, StopSignalsCloseTheWindowWhichSavesTheSession) {
    struct Case {
        const char* what;
        int signal;
        QStringList arguments;
        QProcessEnvironment environment;
    };
    const Case cases[] = {
        {"logout or kill", SIGTERM, {}, offscreen()},
        {"Ctrl+C in the terminal", SIGINT, {}, offscreen()},
        {"terminal closed", SIGHUP, {}, offscreen()},
        {"platform chosen by the toolkit's option",
         SIGTERM,
         {"-platform", "offscreen"},
         withoutDisplay()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        QProcess process;
        process.setProcessEnvironment(c.environment);
        process.setWorkingDirectory(QString::fromStdString(folder.path().string()));
        process.start(QStringLiteral(OVALIS_PATH), c.arguments);
        ASSERT_TRUE(process.waitForStarted());
        QElapsedTimer waited;
        waited.start();
        while (!catches(process.processId(), c.signal) && waited.elapsed() < 20000 &&
               process.state() == QProcess::Running)
            QThread::msleep(10);
        ASSERT_TRUE(catches(process.processId(), c.signal))
            << process.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(process.processId()), c.signal);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        const std::string saved = readBytes(folder.file("ovalis.ini"));
        EXPECT_EQ(saved.rfind("[TApplication.Form1]\r\nledt1DriverName_Text=Name_Car_1\r\n", 0), 0u)
            << saved;
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
