// A program that writes the records database through the view as the
// window would, as fast as a busy evening and faster, and says on standard
// output each passage it has handed over: "<unit time>", one a line. The
// kill suite ends it with SIGKILL at moments of its choosing.
//
//   history_writer_child FOLDER RUN
#include "RaceDrive.h"
#include "history/HistoryView.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 3)
        return 2;
    history::HistorySettings settings;
    settings.folder = argv[1];
    const std::int32_t base = std::atoi(argv[2]) * 1000000;
    history::HistoryView view(settings, [](const std::string& line) {
        std::fprintf(stderr, "%s\n", history::historyStatusLine(line).c_str());
    });
    RaceDrive drive;
    view.reset(drive.reset());
    std::int32_t unit = base;
    QTimer tick;
    // Four cars every 2 ms: some 2,000 passages a second, so that each
    // second's transaction is large enough for kills to land inside it.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (int car = 1; car <= 4; ++car) {
            view.lap(drive.pass(car, "Fahrer " + std::to_string(car), ++unit));
            std::printf("%d\n", int(unit));
        }
        std::fflush(stdout);
    });
    tick.start(2);
    return application.exec();
}
