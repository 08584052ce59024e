// A second reference for the start-up benchmark: the smallest window that
// draws text. A bare window never starts Qt's font system (fontconfig), any
// real window does, so this shows how much of Ovalis' start-up is that.
#include "ShownProbe.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QLabel window(QStringLiteral("Nicht verbunden. Prüfe Setup..."));
    window.resize(662, 508);
    new bench::ShownProbe(window);
    window.show();
    return application.exec();
}
