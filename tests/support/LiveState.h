// A live client of the standings page that keeps the latest state it was
// sent, as the page would show it.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>
#include <QWebSocket>

class LiveState {
public:
    // Opens the live channel of the page at port; false when no state came
    // within the wait.
    bool open(quint16 port) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message.contains(QStringLiteral("rows")))
                state_ = message;
        });
        socket_.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
        return QTest::qWaitFor([this] { return !state_.isEmpty(); }, 5000);
    }

    // Waits at most 5 s for a state that passes the check; the latest state
    // is in latest() either way.
    template <typename Check> bool waitFor(Check&& check) {
        return QTest::qWaitFor([&] { return check(state_); }, 5000);
    }

    const QJsonObject& latest() const { return state_; }

private:
    QWebSocket socket_;
    QJsonObject state_;
};
