// Ovalis: a lap timer for a digital slot-car track, one window on the serial
// line to the track's control unit.
#include "Form1.h"
#include "FormSession.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

namespace {

// Without a display the toolkit would abort with a plug-in error that tells
// a racer nothing; say what is missing instead.
bool displayMissing() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") &&
           qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return false;
#endif
}

} // namespace

int main(int argc, char* argv[]) {
    if (displayMissing()) {
        std::fputs("Ovalis needs a graphical display, and none is set (DISPLAY and "
                   "WAYLAND_DISPLAY are empty): start it on a desktop, or under a virtual "
                   "display with: xvfb-run -a ovalis\n",
                   stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ovalis"));
    QApplication::setApplicationVersion(QStringLiteral("0.1"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ovalis.png")));

    // Port names are mapped before the window's start-up scan needs them.
    TForm1 Form1(FormEnvironment::fromSystem(PortNames(readPortOverrides("ovalis.ini")),
                                             readRecordFolder("ovalis.ini")));
    Form1.show();
    return application.exec();
}
