#include "scoreboard/ScoreboardView.h"

#include "scoreboard/State.h"
#include "scoreboard/server/ScoreboardServer.h"
#include "timing/standings.h"
#include "window/Form1.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"
#include "window/widgets/SimpleStatusBar.h"

FormScoreboard::FormScoreboard(std::string decimalSeparator, const scoreboard::Limits& limits)
    : decimalSeparator_(std::move(decimalSeparator)),
      server_(std::make_unique<scoreboard::Server>(limits)) {}

FormScoreboard::~FormScoreboard() = default;

QStringList scoreboard::listenLines(const Listening& listening, const QString& address, int port) {
    const QString prefix = QStringLiteral("Anzeigetafel: ");
    QString reason;
    switch (listening.refusal) {
    case Listening::Refusal::None: {
        QStringList lines;
        for (const QString& page : listening.pages)
            lines.append(prefix + page);
        return lines;
    }
    case Listening::Refusal::InvalidAddress:
        reason = QStringLiteral("ungültige Adresse ") + address;
        break;
    case Listening::Refusal::InvalidPort:
        reason = QStringLiteral("ungültiger Port ") + QString::number(port);
        break;
    case Listening::Refusal::PortInUse:
        reason = QStringLiteral("Port %1 ist schon belegt").arg(port);
        break;
    case Listening::Refusal::NoPermission:
        reason = QStringLiteral("keine Berechtigung für Port %1").arg(port);
        break;
    case Listening::Refusal::AddressNotHere:
        reason = QStringLiteral("Adresse %1 gibt es auf diesem Rechner nicht").arg(address);
        break;
    case Listening::Refusal::Other:
        reason = listening.reason;
        break;
    }
    return {prefix + reason};
}

QStringList FormScoreboard::listen(const session::ScoreboardSettings& settings) {
    const QString address = QString::fromStdString(settings.address);
    return scoreboard::listenLines(server_->listen(address, settings.port), address, settings.port);
}

std::vector<scoreboard::RacePlace>
FormScoreboard::placesOf(const std::vector<timing::Placing>& placings, bool all) const {
    std::vector<scoreboard::RacePlace> places;
    for (const timing::Placing& p : placings)
        if (all || p.finished)
            places.push_back(
                {p.place, p.result.car, shownNames_[std::size_t(p.result.car)], p.finished});
    return places;
}

void FormScoreboard::keepLastRace(const timing::Race& race) {
    const std::optional<int> winner = race.winner();
    if (!winner)
        return; // a race without a winner leaves the previous result
    lastRace_ = scoreboard::LastRace{shownNames_[std::size_t(*winner)],
                                     placesOf(race.classification(), true)};
}

void FormScoreboard::showRace(scoreboard::Snapshot& snapshot, const timing::Race& race,
                              std::int64_t now) const {
    if (lastRace_)
        snapshot.lastRace = lastRace_;
    if (!race.rule().on())
        return;
    scoreboard::RaceView view;
    view.line = QString::fromStdString(timing::raceLine(race, now));
    // The clock runs from the first crossing; until then the page stands.
    if (race.rule().minutes > 0 && race.phase() == timing::RacePhase::Running &&
        race.leaderLap() > 0)
        view.remainingMs = race.remaining(now);
    view.over = race.phase() == timing::RacePhase::Over;
    if (const std::optional<int> winner = race.winner()) {
        view.winner = shownNames_[std::size_t(*winner)];
        // From the winner on the table is the race's result: finished cars
        // as they finished, frozen, then the others.
        const std::vector<timing::Placing> placings = race.classification();
        view.places = placesOf(placings, view.over);
        std::vector<timing::StandingsRow> rows;
        for (const timing::Placing& p : placings) {
            timing::StandingsRow row{p.place, p.result, std::nullopt};
            if (!rows.empty())
                row.gap = timing::gapBehind(rows.front().result, p.result);
            rows.push_back(row);
        }
        snapshot.standings.rows = std::move(rows);
    }
    snapshot.race = std::move(view);
}

void FormScoreboard::show(const timing::CarTable& cars, const timing::LapHistory& laps,
                          const timing::Race& race, std::int64_t now, const Names& names,
                          const QString& link, bool linkLost, const QString& banner) {
    scoreboard::Snapshot snapshot;
    if (laps.started())
        snapshot.standings = timing::standingsOf(timing::resultsOf(cars, laps.lastLaps()));
    snapshot.drivers = names;
    shownNames_ = names;
    // The previous race's box goes once the new race's first lap is done.
    for (int n = timing::FirstCar; n <= timing::LastCar && lastRace_; ++n)
        if (cars[n].LapCount >= 1)
            lastRace_.reset();
    showRace(snapshot, race, now);
    for (int n = timing::FirstCar; n <= timing::LastCar; ++n)
        snapshot.lapTimes[std::size_t(n)] = laps.charted(n);
    snapshot.link = link;
    snapshot.linkLost = linkLost;
    snapshot.banner = banner;
    snapshot.decimalSeparator = decimalSeparator_;
    snapshot.version = ++version_;
    server_->publish(scoreboard::stateJson(snapshot));
}

void TForm1::startScoreboard() {
    const session::ScoreboardSettings& settings = env_.scoreboard;
    if (!settings.problem.empty()) {
        MemoDebugOutput->appendLine(QStringLiteral("Anzeigetafel: ") +
                                    QString::fromStdString(settings.problem));
        return;
    }
    if (!settings.enabled())
        return; // nothing listens
    scoreboard_ = std::make_unique<FormScoreboard>(env_.decimalSeparator, env_.scoreboardLimits);
    for (const QString& line : scoreboard_->listen(settings))
        MemoDebugOutput->appendLine(line);
    if (!scoreboard_->server().isListening()) {
        scoreboard_.reset();
        return;
    }
    // Cars 1 and 2 are named live, as the names are typed, and the page
    // follows every status change of the link.
    for (LabeledEdit* name : {ledt1DriverName, ledt2DriverName})
        connect(name, &QLineEdit::textChanged, this, &TForm1::showScoreboard);
    connect(StatusBar1, &SimpleStatusBar::simpleTextChanged, this, &TForm1::showScoreboard);
    showScoreboard();
}

void TForm1::showScoreboard() {
    if (!scoreboard_)
        return;
    const QString halt = Connected ? QString::fromStdString(timing::haltText(
                                         link_.lost(), timing_, link_.portName().toStdString()))
                                   : QString();
    FormScoreboard::Names names;
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car)
        names[std::size_t(car)] = shownName(car);
    scoreboard_->show(Cars, laps_, currentRace_, env_.raceClock(), names, StatusBar1->SimpleText(),
                      isLinkLost(), halt);
}
