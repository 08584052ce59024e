// The poll period as the control unit sees it: the real window with its real
// event loop and its real blocking waits (the connect alone takes about 3 s)
// polls a pseudo-terminal; a thread at the master timestamps every poll
// command the moment it arrives and answers every second one with a passage
// telegram, as a unit on a busy track would.
//
//   bench_poll_period [--polls N] [--record]
//                                      N intervals, default 200 (about 80 s);
//                                      --record keeps the race record
//
// Prints the median, 99th percentile and largest deviation of the intervals
// from the 400 ms the program polls at.
#include "support/LinkedWindow.h"

#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double PollPeriodMs = 400.0;

// Sits at the unit's end of the line for the whole run.
class UnitSide {
public:
    UnitSide(const PseudoTerminal& track, int polls) : track_(track), wanted_(polls) {
        arrivals_.reserve(std::size_t(polls));
    }

    // Returns once `polls` poll commands have arrived or `stop` is set.
    void run(const std::atomic<bool>& stop) {
        QByteArray pending;
        std::int32_t unitClock = 1000;
        unsigned car = 1;
        while (!stop && int(arrivals_.size()) < wanted_) {
            pollfd readable{track_.master(), POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0)
                continue;
            char chunk[256];
            const ssize_t n = ::read(track_.master(), chunk, sizeof chunk);
            const auto arrived = Clock::now();
            if (n <= 0)
                return;
            pending.append(chunk, qsizetype(n));
            for (qsizetype at; (at = pending.indexOf("\"?")) >= 0;) {
                pending.remove(0, at + 2);
                arrivals_.push_back(arrived);
                if (arrivals_.size() % 2 == 0) {
                    track_.write(telegramFor(car, unitClock));
                    car = 3 - car;
                    unitClock += 800;
                }
            }
        }
    }

    const std::vector<Clock::time_point>& arrivals() const { return arrivals_; }

private:
    const PseudoTerminal& track_;
    int wanted_;
    std::vector<Clock::time_point> arrivals_;
};

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double rank = q * double(values.size() - 1);
    const auto below = std::size_t(rank);
    const auto above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (rank - double(below));
}

} // namespace

int main(int argc, char** argv) {
    int intervals = 200;
    bool record = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--polls") == 0 && i + 1 < argc) {
            intervals = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--record") == 0) {
            record = true;
        } else {
            std::fprintf(stderr, "usage: %s [--polls N] [--record]\n", argv[0]);
            return 2;
        }
    }
    if (intervals < 2) {
        std::fprintf(stderr, "need at least 2 intervals\n");
        return 2;
    }
    useOffscreenUnlessChosen();
    QApplication application(argc, argv);

    LinkedWindow window([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }, record);
    const auto connectStart = Clock::now();
    window.connect();
    const double connectSeconds =
        std::chrono::duration<double>(Clock::now() - connectStart).count();

    auto laps = [&window] {
        int sum = 0;
        for (int car = 1; car <= 8; ++car)
            sum += window.form().cars()[car].LapCount;
        return sum;
    };
    const int lapsAtStart = laps(); // a reset table counts from -1

    UnitSide unit(window.track(), intervals + 1);
    std::atomic<bool> stop = false;
    std::thread unitThread([&] {
        unit.run(stop);
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    // A stalled window must not hang the run: give up at twice the time.
    QTimer::singleShot(int(2 * PollPeriodMs * (intervals + 1)), &application, [&] { stop = true; });
    application.exec();
    stop = true;
    unitThread.join();

    const auto& arrivals = unit.arrivals();
    if (int(arrivals.size()) < intervals + 1) {
        std::fprintf(stderr, "only %zu polls arrived\n", arrivals.size());
        return 1;
    }
    std::vector<double> periods;
    std::vector<double> errors;
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        const double ms =
            std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count();
        periods.push_back(ms);
        errors.push_back(std::fabs(ms - PollPeriodMs));
    }

    // Replies that were not read whole: each is a passage lost.
    const QStringList rawLines = window.form().MemoRawData->toPlainText().split(QLatin1Char('\n'));
    int split = 0;
    const auto firstPoll = rawLines.indexOf(QStringLiteral("\"?")); // after the reset's lines
    for (const QString& line : rawLines.mid(std::max<qsizetype>(firstPoll, 0))) {
        if (line != QLatin1String("\"?") && line.size() != qsizetype(sim::TelegramLength) &&
            ++split <= 6)
            std::printf("raw line not a poll nor a whole telegram: \"%s\"\n", qPrintable(line));
    }

    std::printf("connect_s              %.2f   (blocking waits of the connect)\n", connectSeconds);
    std::printf("intervals              %d\n", intervals);
    std::printf("passages_recorded      %d of %d answered\n", laps() - lapsAtStart,
                (intervals + 1) / 2);
    std::printf("raw_lines_not_whole    %d\n", split);
    std::printf("period_median_ms       %.3f\n", quantile(periods, 0.5));
    std::printf("period_min_ms          %.3f\n", *std::min_element(periods.begin(), periods.end()));
    std::printf("period_max_ms          %.3f\n", *std::max_element(periods.begin(), periods.end()));
    std::printf("error_median_ms        %.3f\n", quantile(errors, 0.5));
    std::printf("error_p99_ms           %.3f\n", quantile(errors, 0.99));
    std::printf("error_max_ms           %.3f\n", *std::max_element(errors.begin(), errors.end()));
    const double total =
        std::chrono::duration<double, std::milli>(arrivals.back() - arrivals.front()).count();
    std::printf("drift_ms               %.3f   (over the run, against %d x 400 ms)\n",
                total - PollPeriodMs * intervals, intervals);
    return 0;
}
