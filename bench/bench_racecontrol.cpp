// A press on the race director's page to the board: from the moment the
// page's POST is sent (a paired session, the "Gelbe Flagge" button) to the
// moment a live client of the board has the state that shows it, over
// loopback, in one process. The director records the press and publishes
// the evening to the board at once, as the window's will; with it the press
// must reach the board within one push: the first state after the press
// already shows it. Median and 99th percentile over the presses, with 0 and
// with 50 other live clients on the board.
//
//   bench_racecontrol [PRESSES]      PRESSES=300
#include "LoopTiming.h"
#include "RecordingDirector.h"
#include "racecontrol/Desk.h"
#include "scoreboard/server/ScoreboardServer.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::Clock;
using bench::quantile;
using bench::runUntil;

struct Page {
    QNetworkAccessManager network;
    QString origin;
    QByteArray token;

    QNetworkReply* post(const QString& action, const QByteArray& body) {
        QNetworkRequest request(QUrl(origin + QStringLiteral("/rennleitung/api/") + action));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Origin", origin.toLatin1());
        if (!token.isEmpty())
            request.setRawHeader(racecontrol::TokenHeader, token);
        return network.post(request, body);
    }
};

bool pair(Page& page, const QString& code) {
    QNetworkReply* reply =
        page.post(QStringLiteral("pair"), "{\"code\":\"" + code.toLatin1() + "\"}");
    if (!runUntil([reply] { return reply->isFinished(); }))
        return false;
    page.token =
        QJsonDocument::fromJson(reply->readAll()).object().value("token").toString().toLatin1();
    reply->deleteLater();
    return !page.token.isEmpty(); // the cookie stays in the manager's jar
}

void presses(int count, int others) {
    // Every client here is this machine: the bound per device would keep
    // the crowd out.
    scoreboard::Limits limits;
    limits.connections = 128;
    limits.connectionsPerDevice = 128;
    limits.keptPlaces = 0;
    scoreboard::Server server(limits);
    server.listen(QStringLiteral("127.0.0.1"), 0);
    racecontrol_tests::RecordingDirector director;
    quint64 version = 0;
    director.changed = [&](const racecontrol::Evening& evening) {
        server.publish(racecontrol_tests::boardState(evening, ++version));
    };
    racecontrol::Desk desk(server, director);
    server.publish(racecontrol_tests::boardState(director.evening(), ++version));
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

    std::vector<std::unique_ptr<QWebSocket>> crowd;
    for (int i = 0; i < others; ++i) {
        crowd.push_back(std::make_unique<QWebSocket>());
        crowd.back()->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(server.port())));
    }
    QWebSocket board;
    QString banner;
    int states = 0;
    Clock::time_point shown;
    QObject::connect(&board, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QJsonObject state = QJsonDocument::fromJson(text.toUtf8()).object();
        if (state.contains(QLatin1String("heartbeat")))
            return;
        ++states;
        banner = state.value(QLatin1String("banner")).toString();
        shown = Clock::now();
    });
    board.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(server.port())));
    if (!runUntil([&] { return states > 0 && server.liveClients() == others + 1; })) {
        std::printf("the board's clients did not connect\n");
        return;
    }
    Page page;
    page.origin = origin;
    if (!pair(page, desk.code())) {
        std::printf("pairing failed\n");
        return;
    }
    std::vector<double> latencies;
    int late = 0;
    for (int press = 0; press < count; ++press) {
        const bool on = press % 2 == 0;
        const QString wanted = on ? QStringLiteral("Gelbe Flagge") : QString();
        states = 0;
        const auto start = Clock::now();
        QNetworkReply* reply =
            page.post(QStringLiteral("yellow"), on ? "{\"on\":true}" : "{\"on\":false}");
        if (!runUntil([&] { return states > 0 && reply->isFinished(); })) {
            std::printf("press %d never reached the board\n", press);
            return;
        }
        // Within one push: the first state after the press shows it.
        if (banner != wanted)
            ++late;
        runUntil([&] { return banner == wanted; });
        latencies.push_back(std::chrono::duration<double, std::micro>(shown - start).count());
        reply->deleteLater();
    }
    std::printf("press to board, %d other live clients, %d presses: median %.0f us, p99 %.0f us, "
                "max %.0f us; presses shown only after a later push: %d\n",
                others, count, quantile(latencies, 0.5), quantile(latencies, 0.99),
                quantile(latencies, 1.0), late);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    presses(count, 0);
    presses(count, 50);
    return 0;
}
