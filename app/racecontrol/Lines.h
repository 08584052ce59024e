// The status-log lines of the race director's page, one per event: every
// action the page asked for, and what the pairing did. Each begins with
// "Rennleitung: ", as the board's lines begin with "Anzeigetafel: ".
#pragma once

#include "racecontrol/Director.h"

#include <QString>
#include <QStringList>

namespace racecontrol::lines {

// A session as the page and the log name it: "Training", "Training 5
// Minuten", "Qualifying 3 Minuten", "Rennen 10 Runden", "Rennen 1 Minute".
QString sessionText(const Session& session);
QString penaltyText(PenaltyKind kind);

// The page's addresses beside the board's ("Rennleitung: http://…/rennleitung"),
// one per address of the board, and the pairing code.
QStringList opening(const QStringList& boardPages, const QString& code);
QString code(const QString& code);
// Wrong codes used up the code: it was replaced.
QString codeReplaced(int wrongCodes, const QString& code);
QString paired(const QString& device);
QString pairingRefused(const QString& device, const QString& why);
QString loggedOut();

// One line per action; `result` says whether it was done, `evening` is the
// evening after it (the session a start started).
QString driverName(int car, const QString& name, const Result& result);
QString programme(const std::vector<Session>& sessions, const Result& result);
QString start(const Evening& evening, const Result& result);
QString abort(const Result& result);
QString next(const Evening& evening, const Result& result);
QString yellow(bool on, const Result& result);
QString penalty(int car, PenaltyKind kind, const QString& reason, const Result& result);
QString strikeLap(int car, const Result& result);

} // namespace racecontrol::lines
