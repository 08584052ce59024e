// The program as main() builds it (the session file of the current folder,
// the real waits and poll timer), connected to COM9 at start, with a line
// protocol on stdin/stdout through which the browser test reads the window
// and presses its buttons. `--heartbeat MS` shortens the page's heartbeat;
// `--record-speech` puts a recording speaker where the system's speech
// engine would be (speech itself is switched on by the session file).
//   state          one JSON line: the car table, the front panel, the status,
//                  the race's classification
//   reset          "Zeit nullen"
//   name1 TEXT     types TEXT into the first driver's name field
//   name2 TEXT     the same for the second driver
//   timer          "Timer 0/1"
//   said           one JSON line: the words said since the start, in order
//   quit
#include "support/RecordingSpeaker.h"
#include "window/Form1.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"
#include "window/widgets/SimpleStatusBar.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

QJsonObject stateOf(TForm1& form) {
    QJsonArray cars;
    for (int n = timing::FirstCar; n <= timing::LastCar; ++n) {
        const timing::TCars& car = form.cars()[n];
        cars.append(QJsonObject{{"car", n},
                                {"laps", int(car.LapCount)},
                                {"latest", int(car.PrevPassTime)},
                                {"best", int(car.BestLap)},
                                {"hasBest", car.HasBestLap}});
    }
    QJsonArray placings;
    for (const timing::Placing& p : form.race().classification())
        placings.append(QJsonObject{{"place", p.place},
                                    {"car", p.result.car},
                                    {"laps", int(p.result.laps)},
                                    {"finished", p.finished}});
    return QJsonObject{
        {"cars", cars},
        {"race", QJsonObject{{"over", form.race().phase() == timing::RacePhase::Over},
                             {"winner", form.race().winner().value_or(0)},
                             {"placings", placings}}},
        {"fields", QJsonObject{{"laps1", form.ledt1Laps->text()},
                               {"time1", form.ledt1Time->text()},
                               {"best1", form.ledt1TimeBest->text()},
                               {"laps2", form.ledt2Laps->text()},
                               {"time2", form.ledt2Time->text()},
                               {"best2", form.ledt2TimeBest->text()},
                               {"name2", form.ledt2DriverName->text()}}},
        {"status", form.StatusBar1->SimpleText()},
        {"log", form.MemoDebugOutput->toPlainText()},
    };
}

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    FormEnvironment environment =
        FormEnvironment::fromSystem(session::readStartupSettings(session::SessionFileName));
    const QStringList arguments = QApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--heartbeat"));
        at > 0 && at + 1 < arguments.size())
        environment.scoreboardLimits.heartbeatMilliseconds = arguments[at + 1].toInt();
    const auto recording = std::make_shared<Recording>();
    if (arguments.contains(QStringLiteral("--record-speech")))
        environment.makeSpeaker = [recording]() -> std::unique_ptr<speech::Speaker> {
            return std::make_unique<RecordingSpeaker>(recording);
        };
    TForm1 form(std::move(environment));
    form.show();
    form.setListBoxItemIndex(int(form.listBoxTexts().indexOf(QStringLiteral("COM9"))));
    form.ButtonConnectSerPort->click();
    say(form.isConnected() ? "connected" : "not connected");

    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line) || line == "quit") {
            input.setEnabled(false);
            form.close();
            application.quit();
            return;
        }
        if (line == "state")
            say(QJsonDocument(stateOf(form)).toJson(QJsonDocument::Compact));
        else if (line == "said")
            say(QJsonDocument(QJsonArray::fromStringList(recording->said))
                    .toJson(QJsonDocument::Compact));
        else if (line == "reset") {
            form.btnLapReset->click();
            say("ok");
        } else if (line == "timer") {
            form.ButtonSendDebug->click();
            say("ok");
        } else if (line.rfind("name1 ", 0) == 0 || line.rfind("name2 ", 0) == 0) {
            (line[4] == '1' ? form.ledt1DriverName : form.ledt2DriverName)
                ->setText(QString::fromStdString(line.substr(6)));
            say("ok");
        } else
            say("unknown");
    });
    return application.exec();
}
