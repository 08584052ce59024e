// Ovalis started as its main() starts it (the port names read from
// ovalis.ini, the start-up scan over the default device table, the session
// restored), except that it quits once its window has been shown.
#include "Form1.h"
#include "FormSession.h"
#include "ShownProbe.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ovalis"));
    QApplication::setApplicationVersion(QStringLiteral("0.1"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/ovalis.png")));

    TForm1 Form1(FormEnvironment::fromSystem(PortNames(readPortOverrides("ovalis.ini"))));
    new bench::ShownProbe(Form1);
    Form1.show();
    return application.exec();
}
