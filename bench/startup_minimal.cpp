// The reference for the start-up benchmark: the smallest Qt Widgets program
// that shows a window, with the same application set-up as Ovalis.
#include "ShownProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(662, 508);
    new bench::ShownProbe(window);
    window.show();
    return application.exec();
}
