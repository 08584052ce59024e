// Ovalis: a lap timer for a digital slot-car track, one window on the serial
// line to the track's control unit.
#include "CommandLine.h"
#include "DisplayCheck.h"
#include "StopSignals.h"
#include "session/StartupSettings.h"
#include "window/Form1.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QUrl>

#include <cstdio>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QStringList rawArguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    if (!text.endsWith(QLatin1Char('\n')))
        std::fputc('\n', stream);
}

// Where the session file and the race folder land: a launcher starts
// programs in whatever folder it likes, usually the home folder itself.
bool enterWorkFolder(const QString& folder) {
    if (folder.isEmpty())
        return true;
    if (QDir().mkpath(folder) && QDir::setCurrent(folder))
        return true;
    print(stderr, QStringLiteral("ovalis: cannot work in the folder %1 (it cannot be made or "
                                 "entered)")
                      .arg(folder));
    return false;
}

// The race director's page of the Ovalis in the working folder, in the
// browser: the address from its settings, as the running program listens.
// A board that is off is said without a display.
int openRaceControl(const CommandLine& commandLine, int argc, char* argv[]) {
    if (!enterWorkFolder(commandLine.workFolder()))
        return 1;
    const session::ScoreboardSettings board =
        session::readStartupSettings(session::SessionFileName).scoreboard;
    const QString address = raceControlAddress(board.port, QString::fromStdString(board.address));
    if (address.isEmpty()) {
        print(stderr, QStringLiteral("ovalis: the race director's page is off: the scoreboard "
                                     "is off in %1 (set Port= in [Scoreboard])")
                          .arg(QDir::current().absoluteFilePath(
                              QString::fromLatin1(session::SessionFileName))));
        return 1;
    }
    if (const QString problem = displayProblem(argc, argv); !problem.isEmpty()) {
        print(stderr, problem);
        return 1;
    }
    QGuiApplication application(argc, argv);
    if (!QDesktopServices::openUrl(QUrl(address))) {
        print(stderr, QStringLiteral("ovalis: no browser could be started for %1").arg(address));
        return 1;
    }
    print(stdout, address);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    // Everything on the command line is answered before the toolkit starts,
    // since help, version and a refusal need no display.
    CommandLine commandLine;
    const CommandLine::Request request =
        commandLine.read(CommandLine::withoutToolkitOptions(rawArguments(argc, argv)));
    switch (request) {
    case CommandLine::Request::Help:
        print(stdout, commandLine.helpText());
        return 0;
    case CommandLine::Request::Version:
        print(stdout, CommandLine::versionText());
        return 0;
    case CommandLine::Request::Refused:
        print(stderr, commandLine.problem());
        return 2;
    case CommandLine::Request::OpenRaceControl:
        return openRaceControl(commandLine, argc, argv);
    case CommandLine::Request::Run:
        break;
    }
    if (const QString problem = displayProblem(argc, argv); !problem.isEmpty()) {
        print(stderr, problem);
        return 1;
    }
    if (!enterWorkFolder(commandLine.workFolder()))
        return 1;
    // Takes the toolkit's own options out of argv.
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ovalis"));
    QApplication::setApplicationVersion(QStringLiteral(OVALIS_VERSION));
    // Lets a Wayland desktop match the window to the installed desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.ovalis.Ovalis"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ovalis.png")));
    // Installed before the window exists, so that a signal during start-up
    // is not lost: it closes the window as soon as the event loop runs.
    StopSignals stopSignals;

    // Port names are mapped before the window's start-up scan needs them.
    TForm1 Form1(
        FormEnvironment::fromSystem(session::readStartupSettings(session::SessionFileName)));
#ifdef __GLIBC__
    // The start-up read's copies of the session file are freed by now; glibc
    // keeps freed blocks of that size for the process unless asked: a file
    // of long names would otherwise cost its size several times all day.
    malloc_trim(0);
#endif
    stopSignals.closeOnStop(Form1);
    Form1.show();
    return application.exec();
}
