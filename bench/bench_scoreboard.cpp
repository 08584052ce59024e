// The standings page under load, in the real window on a pseudo-terminal:
//  - push latency: from the start of the tick that takes a passage to the
//    moment each of 50 live clients (in this process, over loopback) has the
//    new state; median and 99th percentile over 300 ticks;
//  - memory: resident size after 1,000, 3,000 and 9,000 visits (the page, its
//    two assets, a live channel opened, one state received, closed), the way
//    a day of phones coming and going looks to the program;
//  - the state the tick writes, eight cars with 0, 25 and 50 charted laps
//    each: thread CPU time per state and its size.
#include "LoopTiming.h"
#include "scoreboard/State.h"
#include "support/FreePort.h"
#include "support/LinkedWindow.h"
#include "timing/driver_name.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using bench::Clock;
using bench::quantile;
using bench::runUntil;

void pushLatency(LinkedWindow& window, int port) {
    constexpr int Clients = 50;
    std::vector<std::unique_ptr<QWebSocket>> clients;
    std::vector<Clock::time_point> received(Clients);
    std::vector<int> counts(Clients, 0);
    for (int i = 0; i < Clients; ++i) {
        auto client = std::make_unique<QWebSocket>();
        QObject::connect(client.get(), &QWebSocket::textMessageReceived, [&, i] {
            received[std::size_t(i)] = Clock::now();
            ++counts[std::size_t(i)];
        });
        client->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
        clients.push_back(std::move(client));
    }
    runUntil(
        [&] { return std::all_of(counts.begin(), counts.end(), [](int c) { return c > 0; }); });

    std::vector<double> latencies;
    std::int32_t unitClock = 1000;
    for (int tick = 0; tick < 300; ++tick) {
        window.sendFromUnit(telegramFor(unsigned(1 + tick % 8), unitClock));
        unitClock += 700;
        std::fill(counts.begin(), counts.end(), 0);
        const auto start = Clock::now();
        window.form().Timer1Timer();
        if (!runUntil([&] {
                return std::all_of(counts.begin(), counts.end(), [](int c) { return c > 0; });
            })) {
            std::printf("a client missed a state\n");
            return;
        }
        window.takeSent();
        for (const auto& at : received)
            latencies.push_back(std::chrono::duration<double, std::micro>(at - start).count());
    }
    std::printf("push latency, 50 clients, 300 ticks: median %.0f us, p99 %.0f us, max %.0f us\n",
                quantile(latencies, 0.5), quantile(latencies, 0.99), quantile(latencies, 1.0));
}

void visits(int port, int count) {
    // Shared by all calls, so the number of managers does not grow with the visits. It is created
    // in the first call, after main has read its starting memory.
    static QNetworkAccessManager network;
    for (int visit = 0; visit < count; ++visit) {
        int pending = 0;
        for (const char* path : {"/", "/scoreboard.css", "/scoreboard.js"}) {
            ++pending;
            QNetworkReply* reply = network.get(
                QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path))));
            QObject::connect(reply, &QNetworkReply::finished, [reply, &pending] {
                // The reply is still emitting its signal here, so it may only be deleted later.
                // Without this, replies would pile up and swell the memory being measured.
                reply->deleteLater();
                --pending;
            });
        }
        QWebSocket live;
        bool got = false;
        QObject::connect(&live, &QWebSocket::textMessageReceived, [&got] { got = true; });
        live.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
        runUntil([&] { return got && pending == 0; });
        live.close();
        // close() only begins the closing handshake; wait for its end before `live` is destroyed
        // with this visit.
        runUntil([&] { return live.state() == QAbstractSocket::UnconnectedState; });
    }
    QApplication::processEvents();
}

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Sizes interleaved over rounds, the median round of each: the machine's load
// drifts over the seconds this takes.
void stateCost() {
    scoreboard::Snapshot snapshot;
    std::vector<timing::CarResult> results;
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car) {
        results.push_back({car, 60, 100000 + 37 * car, 4100 + car, 4000 + car, true});
        snapshot.drivers[std::size_t(car)] = QString::fromStdString(timing::driverName(car, {}));
    }
    snapshot.standings = timing::standingsOf(results);
    snapshot.link = QStringLiteral("verbunden mit COM9");
    constexpr int Sizes[] = {0, 25, 50};
    // Built before any timing. The inner index is the car number itself, hence LastCar + 1 slots.
    std::array<std::array<std::vector<std::int32_t>, timing::LastCar + 1>, 3> lapTimes;
    for (std::size_t size = 0; size < 3; ++size)
        for (int car = timing::FirstCar; car <= timing::LastCar; ++car) {
            std::vector<std::int32_t>& times = lapTimes[size][std::size_t(car)];
            for (int lap = 0; lap < Sizes[size]; ++lap)
                times.push_back(4000 + 13 * lap + car);
        }
    constexpr int Rounds = 9;
    constexpr int States = 3000;
    std::array<std::vector<double>, 3> perState;
    std::array<qsizetype, 3> bytes{};
    for (int round = 0; round < Rounds; ++round)
        for (std::size_t size = 0; size < 3; ++size) {
            // Copied before the clock is read, so the copy is not charged to the states.
            snapshot.lapTimes = lapTimes[size];
            const double start = threadCpuSeconds();
            for (int i = 0; i < States; ++i) {
                snapshot.version = quint64(i);
                // Overwritten on each pass: what remains is the size of the last state, built with
                // version 2999.
                bytes[size] = scoreboard::stateJson(snapshot).size();
            }
            // Seconds for the whole batch become microseconds per state: 0.03 s over 3000 states
            // is 10 us.
            perState[size].push_back((threadCpuSeconds() - start) * 1e6 / States);
        }
    for (std::size_t size = 0; size < 3; ++size)
        std::printf("state of 8 cars with %2d laps each: median %.1f us CPU, %lld bytes\n",
                    Sizes[size], quantile(perState[size], 0.5),
                    static_cast<long long>(bytes[size]));
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenUnlessChosen();
    QApplication application(argc, argv);
    const int port = int(freeLocalPort());
    LinkedWindow window({}, false, withScoreboard(port));
    window.connectForHandTicks();

    stateCost();
    pushLatency(window, port);

    const long before = residentKiB();
    int done = 0;
    for (const int total : {1000, 3000, 9000}) {
        visits(port, total - done);
        done = total;
        std::printf("after %5d visits: resident %ld KiB (%+ld KiB since the start)\n", total,
                    residentKiB(), residentKiB() - before);
    }
    return 0;
}
