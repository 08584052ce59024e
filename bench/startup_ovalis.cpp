// Ovalis started as its main() starts it (the start-up settings read from
// ovalis.ini, the start-up scan over the default device table, the session
// restored), except that it quits once its window has been shown.
#include "ShownProbe.h"
#include "session/StartupSettings.h"
#include "window/Form1.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ovalis"));
    QApplication::setApplicationVersion(QStringLiteral("0.1"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ovalis.png")));

    TForm1 Form1(
        FormEnvironment::fromSystem(session::readStartupSettings(session::SessionFileName)));
    new bench::ShownProbe(Form1);
    Form1.show();
    return application.exec();
}
