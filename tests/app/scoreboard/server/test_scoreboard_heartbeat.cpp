// The standings page's live clients that fall asleep: every client is pinged
// and sees a heartbeat, and one that stops answering is closed and freed
// while the others stay.
#include "scoreboard/server/ScoreboardServer.h"
#include "support/ScoreboardClients.h"

#include <QCoreApplication>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

using scoreboard::Limits;
using scoreboard::Server;

namespace {

using scoreboard_clients::Wait;

class ScoreboardHeartbeat : public ::testing::Test {
protected:
    void SetUp() override {
        limits.heartbeatMilliseconds = 100;
        limits.unansweredPings = 2;
        server = std::make_unique<Server>(limits);
        server->listen(QStringLiteral("127.0.0.1"), 0); // any free port
        ASSERT_TRUE(server->isListening());
    }

    int serverSockets() const {
        return int(server->findChildren<QWebSocket*>(Qt::FindDirectChildrenOnly).size());
    }

    Limits limits;
    std::unique_ptr<Server> server;
};

TEST_F(ScoreboardHeartbeat, ClosesAndFreesAClientThatStopsAnsweringPings) {
    server->publish(R"({"version":1,"rows":[]})");
    QWebSocket awake; // answers the server's pings, as Qt does by itself
    QStringList received;
    QObject::connect(&awake, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { received.append(text); });
    awake.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(server->port())));
    // A phone that went to sleep: the connection stays open and its data is
    // taken off the line, but nothing is ever sent back, not even a pong.
    scoreboard_clients::RawLiveClient sleeping(server->port(), QHostAddress::LocalHost,
                                               /*answersPings=*/false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->liveClients() == 2; }, Wait));
    ASSERT_EQ(serverSockets(), 2);

    EXPECT_TRUE(QTest::qWaitFor([&] { return sleeping.closed(); }, Wait))
        << "the sleeping client is still open";
    EXPECT_EQ(server->liveClients(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverSockets() == 1; }, Wait))
        << "the dropped client's socket was not freed";

    // The client that answers stays, over many more pings than a silent one
    // is allowed, and sees a heartbeat at each.
    const qsizetype before = received.size();
    QTest::qWait(10 * limits.heartbeatMilliseconds);
    EXPECT_EQ(awake.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server->liveClients(), 1);
    EXPECT_GE(received.size() - before, 5) << received.join('\n').toStdString();
    for (qsizetype i = before; i < received.size(); ++i)
        EXPECT_EQ(received[i], QStringLiteral(R"({"heartbeat":100})"));
}

// A client that sleeps is closed at the ping after the allowed unanswered
// ones, not one later: it sees exactly that many pings first.
TEST_F(ScoreboardHeartbeat, ClosesAtThePingAfterTheAllowedUnansweredOnes) {
    for (const int allowed : {1, 3}) {
        SCOPED_TRACE(std::to_string(allowed) + " unanswered pings allowed");
        Limits these = limits;
        these.unansweredPings = allowed;
        Server strict(these);
        strict.listen(QStringLiteral("127.0.0.1"), 0); // any free port
        ASSERT_TRUE(strict.isListening());
        scoreboard_clients::RawLiveClient sleeping(strict.port(), QHostAddress::LocalHost,
                                                   /*answersPings=*/false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sleeping.closed(); },
                                    (allowed + 3) * these.heartbeatMilliseconds + Wait));
        EXPECT_EQ(sleeping.pings, allowed);
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
