// The installed program's command line, run as a racer would run it: help
// and version without a display, a refusal of unknown arguments before any
// window exists, the toolkit's own options, a display that is missing or
// cannot be reached, the working folder the desktop entry gives, and a window
// that closes and saves its session when the desktop or the terminal asks the
// program to end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <string>
#include <string_view>
#include <utility>

#include "support/TempFolder.h"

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

// A display that is set, with no X server behind it.
QProcessEnvironment unreachableX() {
    QProcessEnvironment environment = withoutDisplay();
    int n = 99;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
        ++n;
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(n));
    return environment;
}

// A Wayland socket name with no compositor listening (the runtime folder is
// the test's own).
QProcessEnvironment unreachableWayland() {
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-ovalis-none"));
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
        QProcessEnvironment environment;
        int exitCode;
        QString out; // a piece of stdout
        QString err; // a piece of stderr; stderr holds one line exactly then
    };
    const Case cases[] = {
        {"help without a display", {"--help"}, withoutDisplay(), 0, "Usage:", ""},
        {"short help", {"-h"}, withoutDisplay(), 0, "--version", ""},
        {"help names the working folder option",
         {"--help"},
         withoutDisplay(),
         0,
         "--workdir <folder>",
         ""},
        {"version without a display",
         {"--version"},
         withoutDisplay(),
         0,
         "ovalis " OVALIS_VERSION "\n",
         ""},
        {"short version", {"-v"}, withoutDisplay(), 0, "ovalis " OVALIS_VERSION, ""},
        {"help after a toolkit option",
         {"-style", "fusion", "--help"},
         withoutDisplay(),
         0,
         "Usage:",
         ""},
        {"unknown long option", {"--fullscreen"}, offscreen(), 2, "", "fullscreen"},
        {"unknown long option without a display",
         {"--fullscreen"},
         withoutDisplay(),
         2,
         "",
         "fullscreen"},
        {"unknown short option", {"-x"}, withoutDisplay(), 2, "", "'x'"},
        {"stray argument",
         {"ovalis.ini"},
         withoutDisplay(),
         2,
         "",
         "unexpected argument 'ovalis.ini'"},
        {"unknown option beside a toolkit option",
         {"-platform", "offscreen", "--bogus"},
         withoutDisplay(),
         2,
         "",
         "bogus"},
        {"unknown option after a toolkit option and its value",
         {"--style", "fusion", "-reverse", "--bogus"},
         withoutDisplay(),
         2,
         "",
         "bogus"},
        {"a toolkit option's value is no stray argument",
         {"-style", "fusion", "-qwindowtitle", "Rennen"},
         withoutDisplay(),
         1,
         "",
         "needs a graphical display"},
        {"working folder without a folder", {"--workdir"}, withoutDisplay(), 2, "", "workdir"},
        {"no display at all", {}, withoutDisplay(), 1, "", "none is set"},
        {"an X display set, nothing there",
         {},
         unreachableX(),
         1,
         "",
         "cannot be reached (DISPLAY=:"},
        {"a Wayland display set, nothing there",
         {},
         unreachableWayland(),
         1,
         "",
         "cannot be reached (WAYLAND_DISPLAY=wayland-ovalis-none)"},
        {"help names the race director's page",
         {"--help"},
         withoutDisplay(),
         0,
         "--open-race-control",
         ""},
        {"the race director's page with the board off, said without a display",
         {"--open-race-control"},
         withoutDisplay(),
         1,
         "",
         "the scoreboard is off in"},
        {"a working folder that cannot be made",
         {"--workdir", "/proc/ovalis/race"},
         offscreen(),
         1,
         "",
         "cannot work in the folder /proc/ovalis/race"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const Outcome outcome =
            run(c.arguments, c.environment, QString::fromStdString(folder.path().string()));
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

// Starts the program, and once it has its handler for the signal sends it,
// as a desktop or a terminal would; the program must end normally with 0.
void runUntilSignalled(const QStringList& arguments, const QProcessEnvironment& environment,
                       const QString& folder, int signal) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(OVALIS_PATH), arguments);
    ASSERT_TRUE(process.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!catches(process.processId(), signal) && waited.elapsed() < 20000 &&
           process.state() == QProcess::Running)
        QThread::msleep(10);
    ASSERT_TRUE(catches(process.processId(), signal))
        << process.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(process.processId()), signal);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

constexpr std::string_view SavedSessionStart =
    "[TApplication.Form1]\r\nledt1DriverName_Text=Name_Car_1\r\n";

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
        ASSERT_NO_FATAL_FAILURE(runUntilSignalled(
            c.arguments, c.environment, QString::fromStdString(folder.path().string()), c.signal));
        const std::string saved = readBytes(folder.file("ovalis.ini"));
        EXPECT_EQ(saved.rfind(SavedSessionStart, 0), 0u) << saved;
    }
}

// The arguments of the installed desktop entry's Exec line, quotes removed
// as a launcher removes them (no field codes are used).
QStringList desktopEntryArguments() {
    QFile entry(QStringLiteral(OVALIS_DESKTOP_ENTRY));
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : entry.readAll().split('\n')) {
        if (!line.startsWith("Exec="))
            continue;
        QStringList arguments;
        QString current;
        bool quoted = false;
        for (const QChar c : QString::fromUtf8(line.mid(5))) {
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (c == QLatin1Char(' ') && !quoted)
                arguments << std::exchange(current, QString());
            else
                current += c;
        }
        return arguments << current;
    }
    return {};
}

TEST(CommandLine, TheDesktopEntryRunsOvalisInAFolderOfItsOwn) {
    QStringList arguments = desktopEntryArguments();
    ASSERT_FALSE(arguments.isEmpty());
    ASSERT_EQ(arguments.takeFirst(), "ovalis");
    for (const bool folderThere : {false, true}) {
        SCOPED_TRACE(folderThere ? "the folder is there already" : "the folder is made");
        TempFolder launcherFolder;
        TempFolder home;
        if (folderThere) {
            ASSERT_TRUE(std::filesystem::create_directory(home.path() / "Ovalis"));
        }
        QProcessEnvironment environment = offscreen();
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
        ASSERT_NO_FATAL_FAILURE(
            runUntilSignalled(arguments, environment,
                              QString::fromStdString(launcherFolder.path().string()), SIGTERM));
        const std::string saved = readBytes((home.path() / "Ovalis" / "ovalis.ini").string());
        EXPECT_EQ(saved.rfind(SavedSessionStart, 0), 0u) << saved;
        EXPECT_FALSE(std::filesystem::exists(launcherFolder.path() / "ovalis.ini"));
        EXPECT_FALSE(std::filesystem::exists(home.path() / "ovalis.ini"));
    }
}

// The desktop's action runs the same program in the same folder and
// opens the page of the port its ovalis.ini gives in the browser the
// desktop names (here a script that writes down what it was asked to open).
TEST(CommandLine, TheDesktopActionOpensTheRaceDirectorsPage) {
    struct Case {
        const char* what;
        std::string ini;
        QString opened; // empty: refused, nothing opened
    };
    const Case cases[] = {
        {"the board on this PC", "[Scoreboard]\r\nPort=8199\r\n",
         "http://127.0.0.1:8199/rennleitung"},
        {"the board open to the network", "[Scoreboard]\r\nPort=8132\r\nAddress=0.0.0.0\r\n",
         "http://127.0.0.1:8132/rennleitung"},
        {"the board on one address", "[Scoreboard]\r\nPort=8132\r\nAddress=::1\r\n",
         "http://[::1]:8132/rennleitung"},
        {"the board off", "[Race]\r\nLaps=5\r\n", ""},
        {"a port that cannot be used", "[Scoreboard]\r\nPort=99999\r\n", ""},
    };
    QFile entry(QStringLiteral(OVALIS_DESKTOP_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    ASSERT_TRUE(text.contains(QStringLiteral("Actions=rennleitung;")));
    ASSERT_TRUE(
        text.contains(QStringLiteral("[Desktop Action rennleitung]\nName=Rennleitung öffnen\n"
                                     "Exec=ovalis --workdir \"~/Ovalis\" --open-race-control")));
    if (!QFile::exists(QStringLiteral("/usr/bin/xvfb-run")))
        GTEST_SKIP() << "xvfb-run is missing: no display to open a browser from";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder home;
        ASSERT_TRUE(std::filesystem::create_directory(home.path() / "Ovalis"));
        writeBytes((home.path() / "Ovalis" / "ovalis.ini").string(), c.ini);
        const QString opened = QString::fromStdString((home.path() / "opened").string());
        const QString browser = QString::fromStdString((home.path() / "browser").string());
        writeBytes(browser.toStdString(),
                   "#!/bin/sh\nprintf %s \"$1\" > '" + opened.toStdString() + "'\n");
        QFile::setPermissions(browser, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // The racer's browser as a desktop names it: the handler of http.
        std::filesystem::create_directories(home.path() / ".local/share/applications");
        std::filesystem::create_directories(home.path() / ".config");
        writeBytes((home.path() / ".local/share/applications/browser.desktop").string(),
                   "[Desktop Entry]\nType=Application\nName=Browser\nExec=" +
                       browser.toStdString() + " %u\nMimeType=x-scheme-handler/http;\n");
        writeBytes((home.path() / ".config/mimeapps.list").string(),
                   "[Default Applications]\nx-scheme-handler/http=browser.desktop\n");
        QProcessEnvironment environment = withoutDisplay();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "BROWSER"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.path().string()));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QString::fromStdString(home.path().string()));
        process.start(QStringLiteral("/usr/bin/xvfb-run"),
                      {QStringLiteral("-a"), QStringLiteral(OVALIS_PATH),
                       QStringLiteral("--workdir"), QStringLiteral("~/Ovalis"),
                       QStringLiteral("--open-race-control")});
        ASSERT_TRUE(process.waitForFinished(30000)) << "the program ends by itself";
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        if (c.opened.isEmpty()) {
            EXPECT_EQ(process.exitCode(), 1);
            EXPECT_TRUE(err.contains(
                QStringLiteral("the scoreboard is off in ") +
                QString::fromStdString((home.path() / "Ovalis" / "ovalis.ini").string())))
                << err.toStdString();
            EXPECT_FALSE(QFile::exists(opened));
            continue;
        }
        EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
        // The browser runs on its own; its note comes a moment later.
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(opened) && waited.elapsed() < 10000)
            QThread::msleep(20);
        EXPECT_EQ(QString::fromStdString(readBytes(opened.toStdString())), c.opened);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
