// The race director's page and the board on one server on 127.0.0.1, with a
// recording director whose evening the board shows, and a line protocol on
// stdin/stdout for the browser suite. The first line out is
// {"port":N,"code":"482913","said":[…]}; then, one JSON line per command:
//   calls          the director's calls so far
//   said           the status-log lines so far
//   code           the current code
//   devices        how many are paired
//   refuse TEXT    the director refuses starts with TEXT from now on
//   quit
// `--wait MS` shortens the wait after wrong codes.
#include "RecordingDirector.h"
#include "racecontrol/Desk.h"
#include "scoreboard/server/ScoreboardServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void say(const QJsonValue& value) {
    const QByteArray line = value.isObject()
                                ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                : QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    racecontrol::Limits limits;
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--wait"));
        at > 0 && at + 1 < arguments.size())
        limits.waitMilliseconds = arguments[at + 1].toInt();
    scoreboard::Server server;
    const scoreboard::Listening listening = server.listen(QStringLiteral("127.0.0.1"), 0);
    if (!server.isListening()) {
        say(QJsonObject{{"error", listening.reason}});
        return 1;
    }
    racecontrol_tests::RecordingDirector director;
    quint64 version = 0;
    director.changed = [&](const racecontrol::Evening& evening) {
        server.publish(racecontrol_tests::boardState(evening, ++version));
    };
    racecontrol::Desk desk(server, director, limits);
    QStringList said = desk.opening(listening.pages);
    QObject::connect(&desk, &racecontrol::Desk::said,
                     [&](const QString& line) { said.append(line); });
    server.publish(racecontrol_tests::boardState(director.evening(), ++version));
    say(QJsonObject{{"port", server.port()},
                    {"code", desk.code()},
                    {"said", QJsonArray::fromStringList(said)}});

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line) || line == "quit") {
            input.setEnabled(false);
            application.quit();
            return;
        }
        if (line == "calls")
            say(QJsonObject{{"calls", QJsonArray::fromStringList(director.calls)}});
        else if (line == "said")
            say(QJsonObject{{"said", QJsonArray::fromStringList(said)}});
        else if (line == "code")
            say(QJsonObject{{"code", desk.code()}});
        else if (line == "devices")
            say(QJsonObject{{"devices", desk.devices()}});
        else if (line.rfind("refuse ", 0) == 0) {
            director.refuseStart = QString::fromStdString(line.substr(7));
            say(QJsonObject{{"ok", true}});
        } else
            say(QJsonObject{{"unknown", QString::fromStdString(line)}});
    });
    return application.exec();
}
