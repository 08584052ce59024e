// The JSON of the race director's page: what a request's body asks for, read
// strictly (a field of the wrong type or out of range is a refusal, never a
// default), and the evening as the page reads it.
#pragma once

#include "racecontrol/Director.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace racecontrol::wire {

// The longest name or reason taken, in characters: more than any board
// column shows.
inline constexpr int TextLength = 64;
// The most sessions in a programme: more than an evening holds.
inline constexpr int Sessions = 20;
// The longest session: minutes and laps.
inline constexpr int Minutes = 240;
inline constexpr int Laps = 999;

// The body as a JSON object; nothing if it is anything else.
std::optional<QJsonObject> objectOf(const QByteArray& body);

// Each read gives the value, or nothing with `why` set to the German line
// the page shows.
std::optional<int> car(const QJsonObject& body, QString& why);
std::optional<QString> text(const QJsonObject& body, const char* key, bool required, QString& why);
std::optional<std::vector<Session>> programme(const QJsonObject& body, QString& why);
std::optional<PenaltyKind> penaltyKind(const QJsonObject& body, QString& why);
std::optional<bool> flag(const QJsonObject& body, const char* key, QString& why);

QJsonObject sessionJson(const Session& session);
QJsonObject eveningJson(const Evening& evening);
QByteArray resultJson(const Result& result, const std::optional<Evening>& evening = {});

} // namespace racecontrol::wire
