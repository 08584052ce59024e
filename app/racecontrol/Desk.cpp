/*
 * Answers the requests that the scoreboard's server hands over for the race director's page. Page
 * files come from a fixed table and need no pairing; api requests pass a chain of checks, from
 * method and origin to body and session, before anything is changed. Pairing trades a code for a
 * cookie and a token, and the actions need both. An action runs through perform() on the Director,
 * its line leaves by the said signal, and the answer carries the evening as it then stands.
 */
#include "racecontrol/Desk.h"

#include "racecontrol/Actions.h"
#include "racecontrol/Lines.h"
#include "racecontrol/Wire.h"
#include "scoreboard/server/HttpVersionAdapter.h"
#include "scoreboard/server/ScoreboardServer.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>

// The page lives in this static library: its resources are not registered
// unless someone asks for them.
static void registerPage() {
    // The macro declares a function in the scope where it is used, so it has to stand outside
    // every namespace to link; hence this global helper.
    Q_INIT_RESOURCE(racecontrol);
}

namespace racecontrol {

namespace {

using scoreboard::http::Header;
using scoreboard::http::Status;
using Method = QHttpServerRequest::Method;

// Ends in a slash so that the rest of the path is the bare name: /rennleitung/api/pair gives pair.
const QString ApiPrefix = QStringLiteral("/rennleitung/api/");

struct Asset {
    const char* path;
    const char* resource;
    const char* type;
};

// handle() compares whole paths, so the index needs an entry with the closing slash and one
// without; otherwise one of the two would get a 404.
constexpr Asset Assets[] = {
    {"/rennleitung", ":/racecontrol/index.html", "text/html; charset=utf-8"},
    {"/rennleitung/", ":/racecontrol/index.html", "text/html; charset=utf-8"},
    {"/rennleitung/rennleitung.js", ":/racecontrol/rennleitung.js",
     "text/javascript; charset=utf-8"},
    {"/rennleitung/rennleitung.css", ":/racecontrol/rennleitung.css", "text/css; charset=utf-8"},
};

// A resource that cannot be opened gives an empty array, just as an empty file would.
QByteArray resource(const char* name) {
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Headers of every answer: nothing cached, nothing from elsewhere, never in
// another site's frame (a hidden frame would turn a tap on that site into
// a press here), and the connection closed after the answer.
void answer(QHttpServerResponder& responder, Status status, const QByteArray& type,
            const QByteArray& body, bool withBody, const QList<Header>& extra = {}) {
    QList<Header> headers{
        {"Content-Type", type},
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy", "default-src 'self'; connect-src 'self'; img-src 'self'; "
                                    "frame-ancestors 'none'; form-action 'none'; base-uri 'none'"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Connection", "close"},
    };
    // Added to the fixed headers and replacing none of them: Allow on a 405, for instance, or
    // Set-Cookie after pairing.
    headers.append(extra);
    scoreboard::http::write(responder, status, headers, body, withBody);
}

void answerJson(QHttpServerResponder& responder, Status status, const QByteArray& json,
                const QList<Header>& extra = {}) {
    answer(responder, status, "application/json", json, true, extra);
}

void refuse(QHttpServerResponder& responder, Status status, const QString& why,
            const QList<Header>& extra = {}) {
    // Built by the same function as an action's result, so the page finds the reason in one form
    // whatever the status.
    answerJson(responder, status, wire::resultJson(Result::refused(why)), extra);
}

// The page's own origin is the address its browser used: the Host. A
// browser sends Origin with every POST; a request without one is not the
// page's.
bool fromThePage(const QHttpServerRequest& request) {
    const QByteArray origin = scoreboard::http::header(request, "Origin");
    const QByteArray host = scoreboard::http::header(request, "Host");
    // Origin and Host both name the port when it is not the default one, so comparing the whole
    // text also tells apart pages served from other ports of the same host.
    return !origin.isEmpty() && !host.isEmpty() &&
           origin.compare("http://" + host, Qt::CaseInsensitive) == 0;
}

// JSON only: a form of another site can send only form encodings and plain
// text, and a script of another site cannot send this type without asking
// first, which this server never allows.
bool isJson(const QHttpServerRequest& request) {
    const QByteArray type = scoreboard::http::header(request, "Content-Type");
    // Parameters are cut off before the comparison: in "application/json; charset=utf-8" the
    // semicolon is at index 16, and the 16 characters before it are the type.
    const qsizetype semicolon = type.indexOf(';');
    return type.left(semicolon < 0 ? type.size() : semicolon)
               .trimmed()
               .compare("application/json", Qt::CaseInsensitive) == 0;
}

// The value of the session's cookie; empty when there is none or several
// (which one counts would be a guess).
QByteArray sessionCookie(const QHttpServerRequest& request) {
    const QByteArray prefix = QByteArray(CookieName) + '=';
    QByteArray found;
    int count = 0;
    for (const QByteArray& pair : scoreboard::http::header(request, "Cookie").split(';')) {
        const QByteArray cookie = pair.trimmed();
        // The prefix includes the equals sign, so a cookie whose name merely begins with
        // rennleitung is not counted. From "rennleitung=abc" the 12 characters of the prefix are
        // dropped and abc is left.
        if (cookie.startsWith(prefix)) {
            found = cookie.mid(prefix.size());
            ++count;
        }
    }
    return count == 1 ? found : QByteArray();
}

Header cookieHeader(const QByteArray& value, bool ending) {
    // HttpOnly hides the cookie from the page's script, so the script gets the token separately,
    // in the JSON answer.
    QByteArray cookie =
        QByteArray(CookieName) + '=' + value + "; Path=" + PagePath + "; HttpOnly; SameSite=Strict";
    // Max-Age=0 makes the browser delete the cookie. It finds the one to delete by name and path,
    // so both forms must keep the same Path.
    if (ending)
        cookie += "; Max-Age=0";
    return {"Set-Cookie", cookie};
}

QString shownAddress(const QHostAddress& address) {
    bool mapped = false;
    // A socket that serves IPv4 and IPv6 together reports an IPv4 device as a mapped IPv6 address;
    // the conversion succeeds for these, and the log shows the plain IPv4 form.
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}

QByteArray tokenJson(const QByteArray& token) {
    return QJsonDocument(QJsonObject{{QStringLiteral("ok"), true},
                                     {QStringLiteral("token"), QString::fromLatin1(token)}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

Desk::Desk(scoreboard::Server& server, Director& director, const Limits& limits, QObject* parent)
    : QObject(parent), server_(&server), director_(director), limits_(limits), pairing_(limits) {
    registerPage();
    // The server keeps this handler and may outlive the desk, so it holds a QPointer, which turns
    // null when the desk is destroyed, and then answers 404 instead of calling into a dead object.
    server.handOver(QString::fromLatin1(PagePath),
                    [desk = QPointer<Desk>(this)](const QHttpServerRequest& request,
                                                  QHttpServerResponder& responder) {
                        if (desk)
                            desk->handle(request, responder);
                        else
                            answer(responder, Status::NotFound, "text/plain; charset=utf-8",
                                   "Nicht gefunden.\n", true);
                    });
}

Desk::~Desk() {
    // The pointer is null if the server was destroyed first, and then there is nothing to hand
    // back.
    if (server_)
        server_->handOver(QString(), {});
}

QStringList Desk::opening(const QStringList& boardPages) const {
    return lines::opening(boardPages, pairing_.code());
}

void Desk::handle(const QHttpServerRequest& request, QHttpServerResponder& responder) {
    const QString path = request.url().path();
    if (path.startsWith(ApiPrefix)) {
        api(request, responder, path.mid(ApiPrefix.size()));
        return;
    }
    // HEAD runs through the same lookup as GET and differs only in the withBody argument.
    const bool head = request.method() == Method::Head;
    const QByteArray text = "text/plain; charset=utf-8";
    if (request.method() != Method::Get && !head) {
        answer(responder, Status::MethodNotAllowed, text, "Nur GET und HEAD.\n", true,
               {{"Allow", "GET, HEAD"}});
        return;
    }
    for (const Asset& asset : Assets) {
        if (path == QLatin1String(asset.path)) {
            answer(responder, Status::Ok, asset.type, resource(asset.resource), !head);
            return;
        }
    }
    answer(responder, Status::NotFound, text, "Nicht gefunden.\n", !head);
}

void Desk::api(const QHttpServerRequest& request, QHttpServerResponder& responder,
               const QString& name) {
    const QByteArray cookie = sessionCookie(request);
    const QByteArray token = scoreboard::http::header(request, TokenHeader);
    const QString unpaired = QStringLiteral("nicht gekoppelt");
    if (name == QLatin1String("state")) {
        // Read-only, and still only for a paired page: the programme and
        // the penalties are the director's business until they are shown.
        if (request.method() != Method::Get) {
            refuse(responder, Status::MethodNotAllowed, QStringLiteral("nur GET"),
                   {{"Allow", "GET"}});
        } else if (!pairing_.allows(cookie, token)) {
            // An unknown cookie and a wrong token get the same 401 here; the actions below tell
            // the two apart.
            refuse(responder, Status::Unauthorized, unpaired);
        } else {
            answerJson(responder, Status::Ok,
                       QJsonDocument(wire::eveningJson(director_.evening()))
                           .toJson(QJsonDocument::Compact));
        }
        return;
    }
    // The name is judged before the method, so an unknown one gets 404 even for a GET, and
    // whatever gets past pair, session and logout is surely in the action table.
    const bool known = name == QLatin1String("pair") || name == QLatin1String("session") ||
                       name == QLatin1String("logout") || isAction(name);
    if (!known) {
        refuse(responder, Status::NotFound, QStringLiteral("unbekannt"));
        return;
    }
    // A GET never changes anything.
    if (request.method() != Method::Post) {
        refuse(responder, Status::MethodNotAllowed, QStringLiteral("nur POST"),
               {{"Allow", "POST"}});
        return;
    }
    if (!fromThePage(request)) {
        refuse(responder, Status::Forbidden, QStringLiteral("nicht von dieser Seite"));
        return;
    }
    if (!isJson(request)) {
        refuse(responder, Status::UnsupportedMediaType, QStringLiteral("nur JSON"));
        return;
    }
    const QByteArray body = request.body();
    // A body of exactly bodyBytes still passes. The size is tested before parsing, so the parser
    // never sees a larger one.
    if (body.size() > limits_.bodyBytes) {
        refuse(responder, Status::PayloadTooLarge, QStringLiteral("zu groß"));
        return;
    }
    const std::optional<QJsonObject> object = wire::objectOf(body);
    if (!object) {
        refuse(responder, Status::BadRequest, QStringLiteral("kein JSON-Objekt"));
        return;
    }
    // A device that is pairing has no session yet, so this has to come before the cookie and token
    // checks.
    if (name == QLatin1String("pair")) {
        pair(request, responder, *object);
        return;
    }
    if (name == QLatin1String("session")) {
        // The cookie alone is enough here, since the token is what the caller is asking for.
        const QByteArray own = pairing_.tokenOf(cookie);
        if (own.isEmpty())
            refuse(responder, Status::Unauthorized, unpaired);
        else
            answerJson(responder, Status::Ok, tokenJson(own));
        return;
    }
    // Two tests for two answers: an unknown cookie gets 401 and means pairing again, while a known
    // session without its right token gets 403.
    if (!pairing_.knows(cookie)) {
        refuse(responder, Status::Unauthorized, unpaired);
        return;
    }
    if (!pairing_.allows(cookie, token)) {
        refuse(responder, Status::Forbidden, QStringLiteral("Schlüssel fehlt"));
        return;
    }
    if (name == QLatin1String("logout")) {
        // The session ends in pairing_ as well as in the browser, which is told to drop its cookie
        // by the answer below.
        pairing_.end(cookie);
        emit said(lines::loggedOut());
        answerJson(responder, Status::Ok, wire::resultJson(Result::done()),
                   {cookieHeader({}, true)});
        return;
    }
    // Dereferenced without a test because isAction() has already found this name in the table that
    // perform() uses.
    const Performed performed = *perform(director_, name, *object);
    // Only unreadable fields lead to a 400. When the director itself refuses, the answer is still
    // a 200, with the refusal and its reason in the JSON.
    if (!performed.called) {
        refuse(responder, Status::BadRequest, performed.result.reason);
        return;
    }
    emit said(performed.line);
    // The evening is read after the action, so the page can redraw from this answer without asking
    // for the state.
    answerJson(responder, Status::Ok, wire::resultJson(performed.result, director_.evening()));
}

void Desk::pair(const QHttpServerRequest& request, QHttpServerResponder& responder,
                const QJsonObject& body) {
    const QString device = shownAddress(request.remoteAddress());
    // A missing code, or one that is not a JSON string, becomes empty text and is judged by
    // pairing_ like any other.
    const QByteArray code = body.value(QLatin1String("code")).toString().trimmed().toLatin1();
    const Pairing::Outcome outcome = pairing_.pair(request.remoteAddress(), code);
    switch (outcome.kind) {
    case Pairing::Outcome::Kind::Paired:
        emit said(lines::paired(device));
        answerJson(responder, Status::Ok, tokenJson(outcome.token),
                   {cookieHeader(outcome.cookie, false)});
        return;
    case Pairing::Outcome::Kind::WrongCode:
        // When this attempt caused the code to be replaced, the log shows the new code and the
        // device is told to wait; otherwise it gets a plain 403. With waitSeconds at 30, both the
        // text and Retry-After say 30.
        if (outcome.replaced) {
            emit said(lines::codeReplaced(limits_.wrongCodes, pairing_.code()));
            refuse(responder, Status::TooManyRequests,
                   QStringLiteral("zu viele falsche Codes, bitte %1 s warten")
                       .arg(outcome.waitSeconds),
                   {{"Retry-After", QByteArray::number(outcome.waitSeconds)}});
        } else {
            refuse(responder, Status::Forbidden, QStringLiteral("falscher Code"));
        }
        return;
    // Nothing is said in the status log here, so a device that keeps trying during its wait does
    // not fill it.
    case Pairing::Outcome::Kind::Waiting:
        refuse(responder, Status::TooManyRequests,
               QStringLiteral("zu viele falsche Codes, bitte %1 s warten").arg(outcome.waitSeconds),
               {{"Retry-After", QByteArray::number(outcome.waitSeconds)}});
        return;
    case Pairing::Outcome::Kind::Full: {
        // One text serves the log and the device: with limits_.devices at 4 it reads "schon 4
        // Geräte gekoppelt".
        const QString why = QStringLiteral("schon %1 Geräte gekoppelt").arg(limits_.devices);
        emit said(lines::pairingRefused(device, why));
        refuse(responder, Status::Conflict, why);
        return;
    }
    }
}

} // namespace racecontrol
