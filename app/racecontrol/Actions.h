// The page's actions on the evening: each one reads its fields from the
// request's body, calls the director once, and gives the line the status
// log says about it.
#pragma once

#include "racecontrol/Director.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace racecontrol {

struct Performed {
    // False when the body was not what the action takes: the director was
    // not called, and `result` says what was wrong.
    bool called = false;
    Result result;
    QString line; // for the status log, when called
};

// Whether `name` is one of the actions below.
bool isAction(const QString& name);

// Runs the action `name`: "driver" {car, name}, "programme" {sessions:
// [{kind, minutes, laps}]}, "start", "abort", "next", "yellow" {on},
// "penalty" {car, kind, reason}, "strike" {car}. Nothing for another name.
std::optional<Performed> perform(Director& director, const QString& name, const QJsonObject& body);

} // namespace racecontrol
