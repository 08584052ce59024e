// Ovalis: a lap timer for a digital slot-car track, one window on the serial
// line to the track's control unit.
#include "CommandLine.h"
#include "Form1.h"
#include "StartupSettings.h"
#include "StopSignals.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>

namespace {

QStringList rawArguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

bool platformGiven(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

// Without a display the toolkit would abort with a plug-in error that tells
// a racer nothing; say what is missing instead.
bool displayMissing(int argc, char* argv[]) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !platformGiven(argc, argv) &&
           qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return false;
#endif
}

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    if (!text.endsWith(QLatin1Char('\n')))
        std::fputc('\n', stream);
}

} // namespace

int main(int argc, char* argv[]) {
    // Help and version need no display, so they are answered first.
    CommandLine early;
    switch (early.read(rawArguments(argc, argv))) {
    case CommandLine::Request::Help:
        print(stdout, early.helpText());
        return 0;
    case CommandLine::Request::Version:
        print(stdout, CommandLine::versionText());
        return 0;
    default:
        break;
    }
    if (displayMissing(argc, argv)) {
        std::fputs("Ovalis needs a graphical display, and none is set (DISPLAY and "
                   "WAYLAND_DISPLAY are empty): start it on a desktop, or under a virtual "
                   "display with: xvfb-run -a ovalis\n",
                   stderr);
        return 1;
    }
    // Takes the toolkit's own options out of argv; what remains is ours.
    QApplication application(argc, argv);
    CommandLine commandLine;
    if (commandLine.read(QApplication::arguments()) == CommandLine::Request::Refused) {
        print(stderr, commandLine.problem());
        return 2;
    }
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
    stopSignals.closeOnStop(Form1);
    Form1.show();
    return application.exec();
}
