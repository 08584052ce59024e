// A director for the race director's page that only keeps what it was asked:
// each call as one line ("start", "driver 3 Lena"), and an evening that
// follows the calls plainly, so that the page has something to show. It
// refuses what it is told to refuse. `changed` hears the evening after every
// call, for a board to show it.
#pragma once

#include "racecontrol/Director.h"
#include "racecontrol/Lines.h"
#include "scoreboard/State.h"
#include "timing/standings.h"

#include <QStringList>

#include <functional>

namespace racecontrol_tests {

using namespace racecontrol;

class RecordingDirector : public Director {
public:
    QStringList calls;
    QString refuseStart; // the reason a start is refused with, if any
    std::function<void(const Evening&)> changed;

    Result setDriverName(int car, const QString& name) override {
        calls.append(QStringLiteral("driver %1 ").arg(car) + name);
        evening_.names[std::size_t(car)] = name;
        return done();
    }
    Result setProgramme(const std::vector<Session>& sessions) override {
        QStringList texts;
        for (const Session& session : sessions)
            texts.append(lines::sessionText(session));
        calls.append(QStringLiteral("programme ") + texts.join(QStringLiteral(", ")));
        evening_.programme = sessions;
        evening_.current = -1;
        evening_.phase = Evening::Phase::Waiting;
        return done();
    }
    Result start() override {
        calls.append(QStringLiteral("start"));
        if (!refuseStart.isEmpty())
            return Result::refused(refuseStart);
        if (evening_.programme.empty())
            return Result::refused(QStringLiteral("kein Programm"));
        if (evening_.current < 0)
            evening_.current = 0;
        evening_.phase = Evening::Phase::Running;
        return done();
    }
    Result abort() override {
        calls.append(QStringLiteral("abort"));
        evening_.phase = Evening::Phase::Aborted;
        return done();
    }
    Result next() override {
        calls.append(QStringLiteral("next"));
        if (evening_.current + 1 >= int(evening_.programme.size()))
            return Result::refused(QStringLiteral("kein weiterer Lauf"));
        ++evening_.current;
        evening_.phase = Evening::Phase::Waiting;
        evening_.penalties.clear();
        return done();
    }
    Result yellow(bool on) override {
        calls.append(on ? QStringLiteral("yellow on") : QStringLiteral("yellow off"));
        evening_.yellow = on;
        return done();
    }
    Result penalty(int car, PenaltyKind kind, const QString& reason) override {
        calls.append(QStringLiteral("penalty %1 ").arg(car) + lines::penaltyText(kind) +
                     QLatin1Char(' ') + reason);
        evening_.penalties.push_back({car, kind, reason});
        return done();
    }
    Result strikeLap(int car) override {
        calls.append(QStringLiteral("strike %1").arg(car));
        return done();
    }
    Evening evening() const override {
        Evening shown = evening_;
        if (shown.current >= 0)
            shown.line = QStringLiteral("Lauf %1 von %2 · ")
                             .arg(shown.current + 1)
                             .arg(shown.programme.size()) +
                         lines::sessionText(shown.programme[std::size_t(shown.current)]);
        return shown;
    }

private:
    Result done() {
        if (changed)
            changed(evening());
        return Result::done();
    }

    Evening evening_;
};

// The board's state for an evening: every car in the table without a lap,
// named as the evening names it, the evening's line as the race's, and the
// yellow flag as the banner.
inline QByteArray boardState(const Evening& evening, quint64 version) {
    scoreboard::Snapshot snapshot;
    std::vector<timing::CarResult> results;
    for (int car = FirstCar; car <= LastCar; ++car) {
        results.push_back({car, 0, 0, 0, 0, false});
        const QString& name = evening.names[std::size_t(car)];
        snapshot.drivers[std::size_t(car)] =
            name.isEmpty() ? QStringLiteral("Auto %1").arg(car) : name;
    }
    snapshot.standings = timing::standingsOf(results);
    if (!evening.line.isEmpty())
        snapshot.race = scoreboard::RaceView{evening.line, std::nullopt, {}, false, {}};
    snapshot.banner = evening.yellow ? QStringLiteral("Gelbe Flagge") : QString();
    snapshot.version = version;
    return scoreboard::stateJson(snapshot);
}

} // namespace racecontrol_tests
