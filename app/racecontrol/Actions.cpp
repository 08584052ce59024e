/*
 * Turns an action name and a JSON body into a call on the Director and a line for the status log.
 * The functions sit in one table keyed by name, and a body whose fields cannot be read ends the
 * action before the Director is touched. isAction() and perform() look in that same table, so a
 * name that passes the first is sure to be found by the second.
 */
#include "racecontrol/Actions.h"

#include "racecontrol/Lines.h"
#include "racecontrol/Wire.h"

#include <functional>
#include <map>

namespace racecontrol {

namespace {

Performed invalid(const QString& why) {
    return {false, Result::refused(why), {}};
}

// True here says only that the director was asked; whether it agreed is in result.ok.
Performed called(const Result& result, const QString& line) {
    return {true, result, line};
}

using Action = std::function<Performed(Director&, const QJsonObject&)>;

const std::map<QString, Action>& actions() {
    // Built on the first call and kept from then on, so both lookups share one table.
    static const std::map<QString, Action> all{
        {QStringLiteral("driver"),
         [](Director& director, const QJsonObject& body) {
             QString why;
             const std::optional<int> car = wire::car(body, why);
             // The name is read only if the car was, so a bad car's reason in why is not
             // overwritten by a second failure.
             const std::optional<QString> name =
                 car ? wire::text(body, "name", true, why) : std::nullopt;
             if (!name)
                 return invalid(why);
             const Result result = director.setDriverName(*car, *name);
             return called(result, lines::driverName(*car, *name, result));
         }},
        {QStringLiteral("programme"),
         [](Director& director, const QJsonObject& body) {
             QString why;
             const std::optional<std::vector<Session>> sessions = wire::programme(body, why);
             if (!sessions)
                 return invalid(why);
             const Result result = director.setProgramme(*sessions);
             return called(result, lines::programme(*sessions, result));
         }},
        {QStringLiteral("start"),
         [](Director& director, const QJsonObject&) {
             const Result result = director.start();
             // The evening is fetched after start() has returned, so the line describes the state
             // that the call left behind.
             return called(result, lines::start(director.evening(), result));
         }},
        {QStringLiteral("abort"),
         [](Director& director, const QJsonObject&) {
             const Result result = director.abort();
             return called(result, lines::abort(result));
         }},
        {QStringLiteral("next"),
         [](Director& director, const QJsonObject&) {
             const Result result = director.next();
             return called(result, lines::next(director.evening(), result));
         }},
        {QStringLiteral("yellow"),
         [](Director& director, const QJsonObject& body) {
             QString why;
             const std::optional<bool> on = wire::flag(body, "on", why);
             // Asks whether a flag was read, not what it says: an optional holding false passes
             // and leads to yellow(false).
             if (!on)
                 return invalid(why);
             const Result result = director.yellow(*on);
             return called(result, lines::yellow(*on, result));
         }},
        {QStringLiteral("penalty"),
         [](Director& director, const QJsonObject& body) {
             QString why;
             const std::optional<int> car = wire::car(body, why);
             const std::optional<PenaltyKind> kind =
                 car ? wire::penaltyKind(body, why) : std::nullopt;
             // Each field is read only if the one before it was, so a held reason proves that car
             // and kind can be dereferenced too.
             const std::optional<QString> reason =
                 kind ? wire::text(body, "reason", false, why) : std::nullopt;
             if (!reason)
                 return invalid(why);
             const Result result = director.penalty(*car, *kind, *reason);
             return called(result, lines::penalty(*car, *kind, *reason, result));
         }},
        {QStringLiteral("strike"),
         [](Director& director, const QJsonObject& body) {
             QString why;
             const std::optional<int> car = wire::car(body, why);
             if (!car)
                 return invalid(why);
             const Result result = director.strikeLap(*car);
             return called(result, lines::strikeLap(*car, result));
         }},
    };
    return all;
}

} // namespace

bool isAction(const QString& name) {
    return actions().count(name) > 0;
}

std::optional<Performed> perform(Director& director, const QString& name, const QJsonObject& body) {
    const auto action = actions().find(name);
    // An unknown name gives no value at all, while a bad body gives a Performed with called false.
    if (action == actions().end())
        return std::nullopt;
    return action->second(director, body);
}

} // namespace racecontrol
