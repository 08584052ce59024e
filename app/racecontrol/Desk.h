// The race director's page on the standings page's server, at /rennleitung:
// the page itself, its pairing, and the actions it sends to the director.
// Nothing changes without pairing: every change is a POST of JSON from the
// page's own origin that carries the session's cookie and its token. The
// board beside it stays as open and as read-only as before.
//
// The routes, all below /rennleitung:
//   GET  /rennleitung, /rennleitung/rennleitung.js, .css   the page
//   POST /rennleitung/api/pair     {"code":"482913"} -> {"ok":true,"token":T}
//                                  and the session's cookie
//   POST /rennleitung/api/session  {} -> {"ok":true,"token":T} for the
//                                  cookie's session (a reloaded page)
//   POST /rennleitung/api/logout   {} ends the session
//   POST /rennleitung/api/<action> see Actions.h -> {"ok":…,"reason":…,"evening":…}
//   GET  /rennleitung/api/state    the evening (Wire.h), read-only
// Every api request but pair and session carries X-Rennleitung-Token: T.
#pragma once

#include "racecontrol/Director.h"
#include "racecontrol/Limits.h"
#include "racecontrol/Pairing.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QHttpServerRequest;
class QHttpServerResponder;

namespace scoreboard {
class Server;
}

namespace racecontrol {

inline constexpr char PagePath[] = "/rennleitung";
inline constexpr char CookieName[] = "rennleitung";
inline constexpr char TokenHeader[] = "X-Rennleitung-Token";

class Desk : public QObject {
    Q_OBJECT
public:
    // Takes the server's requests for /rennleitung from now on; the director
    // must outlive the desk.
    Desk(scoreboard::Server& server, Director& director, const Limits& limits = Limits{},
         QObject* parent = nullptr);
    ~Desk() override;

    QString code() const { return pairing_.code(); }
    int devices() const { return pairing_.devices(); }
    // The status-log lines at start: the page beside each of the board's
    // pages, and the code.
    QStringList opening(const QStringList& boardPages) const;

signals:
    // A line for the window's status log: an action, or what the pairing did.
    void said(const QString& line);

private:
    void handle(const QHttpServerRequest& request, QHttpServerResponder& responder);
    void api(const QHttpServerRequest& request, QHttpServerResponder& responder,
             const QString& name);
    void pair(const QHttpServerRequest& request, QHttpServerResponder& responder,
              const QJsonObject& body);

    QPointer<scoreboard::Server> server_;
    Director& director_;
    Limits limits_;
    Pairing pairing_;
};

} // namespace racecontrol
