// The race director's page on a real standings server on 127.0.0.1, with a
// recording director behind it and the status-log lines it said.
#pragma once

#include "DeskClient.h"
#include "RecordingDirector.h"
#include "racecontrol/Desk.h"
#include "scoreboard/server/ScoreboardServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace racecontrol_tests {

struct Paired {
    QByteArray cookie;
    QByteArray token;
};

class DeskFixture : public ::testing::Test {
protected:
    void start(const racecontrol::Limits& limits = racecontrol::Limits{}) {
        server = std::make_unique<scoreboard::Server>();
        const scoreboard::Listening listening = server->listen(QStringLiteral("127.0.0.1"), 0);
        ASSERT_TRUE(server->isListening()) << listening.reason.toStdString();
        pages = listening.pages;
        desk = std::make_unique<racecontrol::Desk>(*server, director, limits);
        QObject::connect(desk.get(), &racecontrol::Desk::said,
                         [this](const QString& line) { said.append(line); });
    }

    quint16 port() const { return server->port(); }
    Reply call(const Call& c) { return exchange(port(), c); }
    // A call with the session's cookie and token.
    Reply as(const Paired& session, Call c) {
        c.cookie = session.cookie;
        c.token = session.token;
        return call(c);
    }

    Reply pair(const QString& code,
               const QHostAddress& from = QHostAddress(QHostAddress::LocalHost)) {
        Call c{"pair", "{\"code\":\"" + code.toLatin1() + "\"}"};
        c.from = from;
        return call(c);
    }
    Paired pairNow() {
        const Reply reply = pair(desk->code());
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        return {cookieValueOf(reply), reply.json.value("token").toString().toLatin1()};
    }

    RecordingDirector director;
    std::unique_ptr<scoreboard::Server> server;
    std::unique_ptr<racecontrol::Desk> desk;
    QStringList pages;
    QStringList said;
};

// A code of six digits other than `code`.
inline QString otherCode(const QString& code) {
    return QStringLiteral("%1").arg((code.toInt() + 1) % 1000000, 6, 10, QLatin1Char('0'));
}

} // namespace racecontrol_tests
