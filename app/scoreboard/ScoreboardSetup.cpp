/*
 * Starts the scoreboard page for the main window and supplies the window's side of what it shows.
 * Settings are checked first, then the page is built, told to listen and, only if that worked,
 * connected to the records, the race director and the name fields. Each outcome of listening is
 * put into words for the status log. A null result means that there is no page, either because it
 * is switched off or because it could not start.
 */
#include "scoreboard/ScoreboardSetup.h"

#include "history/HistoryView.h"

#include "scoreboard/server/ScoreboardServer.h"
#include "window/Form1.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"

// Gives one line per reachable page on success, otherwise exactly one line with the reason.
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

std::unique_ptr<scoreboard::ScoreboardView> TForm1::startScoreboard() {
    const session::ScoreboardSettings& settings = env_.scoreboard;
    // Checked before enabled(), so a faulty setting is reported even if it leaves the page
    // switched off.
    if (!settings.problem.empty()) {
        MemoDebugOutput->appendLine(QStringLiteral("Anzeigetafel: ") +
                                    QString::fromStdString(settings.problem));
        return nullptr;
    }
    if (!settings.enabled())
        return nullptr; // nothing listens
    // The page keeps a callback into this window, so the window must outlive it.
    auto page =
        std::make_unique<scoreboard::ScoreboardView>(env_.decimalSeparator, env_.scoreboardLimits,
                                                     run_.race(), [this] { return shownOnPage(); });
    const QString address = QString::fromStdString(settings.address);
    const scoreboard::Listening listening = page->server().listen(address, settings.port);
    // Logged before the check below, so that a refusal reaches the log although the page is then
    // discarded.
    for (const QString& line : scoreboard::listenLines(listening, address, settings.port))
        MemoDebugOutput->appendLine(line);
    if (!page->server().isListening())
        return nullptr;
    page->setRecords(records_);
    // The callback holds a plain pointer, as do the name fields' connections below: the page must
    // still exist whenever one of them runs.
    if (records_)
        records_->whenLoaded([view = page.get()] { view->publish(); });
    startRaceDirector(page->server(), listening.pages);
    // Cars 1 and 2 are named live, as the names are typed.
    for (LabeledEdit* name : {ledt1DriverName, ledt2DriverName})
        connect(name, &QLineEdit::textChanged, this, [view = page.get()] { view->publish(); });
    page->publish();
    return page;
}

scoreboard::WindowShown TForm1::shownOnPage() const {
    scoreboard::WindowShown shown;
    // Names are stored under the car number itself, not counted from the first car.
    for (int car = timing::FirstCar; car <= timing::LastCar; ++car)
        shown.names[std::size_t(car)] = driverName(car);
    shown.link = linkText_;
    shown.linkLost = isLinkLost();
    // Without a connection the banner stays empty, whatever the link's state says.
    if (Connected)
        shown.banner = QString::fromStdString(
            timing::haltText(link_.lost(), timing_, link_.portName().toStdString()));
    shown.now = env_.raceClock();
    return shown;
}
