// The board following an evening's race control, over its real live
// channel: each state says what the race control holds, a change between
// passages (a light, the flag) reaches the board with the next tick and a
// tick that changes nothing pushes nothing; unfollowed, the board is plain.
#include "scoreboard/ScoreboardView.h"
#include "scoreboard/server/ScoreboardServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace {

constexpr int Wait = 5000; // ms, for a state to arrive on loopback

timing::Session race(int laps) {
    return timing::Session{timing::SessionKind::Race, laps, 0, 0};
}

class ScoreboardEvening : public ::testing::Test {
protected:
    void SetUp() override {
        view = std::make_unique<scoreboard::ScoreboardView>(
            ".", scoreboard::Limits{}, timing::Race{}, [this] {
                scoreboard::WindowShown shown;
                for (int car = timing::FirstCar; car <= timing::LastCar; ++car)
                    shown.names[std::size_t(car)] = QStringLiteral("Auto %1").arg(car);
                shown.names[3] = QStringLiteral("<b>Lena</b>");
                shown.now = now;
                return shown;
            });
        view->server().listen(QStringLiteral("127.0.0.1"), 0);
        ASSERT_TRUE(view->server().isListening());
        view->publish(); // as the window does once the page listens
        QObject::connect(&client, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject state = QJsonDocument::fromJson(text.toUtf8()).object();
            if (!state.contains(QStringLiteral("heartbeat")))
                states.push_back(state);
        });
        client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(view->server().port())));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !states.empty(); }, Wait)) << "the first state";
    }

    // The state pushed next, after the one seen last.
    QJsonObject next() {
        const std::size_t seen = states.size();
        EXPECT_TRUE(QTest::qWaitFor([&] { return states.size() > seen; }, Wait))
            << "a state after " << seen;
        return states.size() > seen ? states[seen] : QJsonObject();
    }

    void tick(std::int64_t at) {
        now = at;
        timing::TickEvent event;
        event.linkUp = true;
        event.at = at;
        view->tick(event);
    }

    std::int64_t now = 0;
    std::unique_ptr<scoreboard::ScoreboardView> view;
    QWebSocket client;
    std::vector<QJsonObject> states;
};

QString evening(const QJsonObject& state, const char* member) {
    const QJsonValue value = state.value(QStringLiteral("evening")).toObject().value(member);
    return value.isString()
               ? value.toString()
               : QString::fromUtf8(
                     QJsonDocument(QJsonObject{{"v", value}}).toJson(QJsonDocument::Compact));
}

TEST_F(ScoreboardEvening, FollowsTheRaceControlTickByTick) {
    EXPECT_FALSE(states.back().contains(QStringLiteral("evening"))) << "the plain board first";
    timing::RaceControl control{timing::Programme({race(3), race(3)})};
    view->followEvening(&control);
    QJsonObject state = next();
    EXPECT_EQ(evening(state, "head"), QStringLiteral("Lauf 1 von 2 · Rennen · 3 Runden"));

    ASSERT_EQ(control.start(0), "");
    tick(100);
    state = next();
    EXPECT_EQ(evening(state, "state"), QStringLiteral("countdown"));
    EXPECT_EQ(evening(state, "lights"), QStringLiteral(R"({"v":0})"));
    const double version = state.value(QStringLiteral("version")).toDouble();
    // Nothing changes until the first light: nothing is pushed; the light
    // is the next state.
    tick(400);
    tick(900);
    control.tick(1000, true);
    tick(1000);
    state = next();
    EXPECT_EQ(state.value(QStringLiteral("version")).toDouble(), version + 1)
        << "a tick that changes nothing pushes nothing";
    EXPECT_EQ(evening(state, "lights"), QStringLiteral(R"({"v":1})"));

    // A press on the race director's page between passages.
    control.setYellow(true);
    tick(1100);
    EXPECT_EQ(evening(next(), "flag"), QStringLiteral("Gelbe Flagge"));
    control.passage(3, 101200, true, 1200);
    tick(1200);
    state = next();
    EXPECT_EQ(evening(state, "jumpStarts"), QStringLiteral(R"({"v":["Frühstart Auto 3"]})"));
    EXPECT_EQ(state.value(QStringLiteral("evening"))
                  .toObject()
                  .value(QStringLiteral("rows"))
                  .toArray()
                  .at(0)
                  .toObject()
                  .value(QStringLiteral("driver"))
                  .toString(),
              QStringLiteral("<b>Lena</b>"));

    view->followEvening(nullptr);
    EXPECT_FALSE(next().contains(QStringLiteral("evening"))) << "unfollowed: the plain board";
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
