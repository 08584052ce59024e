// The race director's page attacked over real sockets on 127.0.0.1: nothing
// reaches the director without the code, the session's cookie, its token,
// the page's own Origin and a JSON body of bounded size; wrong codes use up
// the code and make the device wait; a session ends with "Abmelden"; no more
// than four devices pair. Every case checks the director heard nothing.
#include "DeskFixture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QRegularExpression>

namespace {

using namespace racecontrol_tests;

// A test pairs a device, which yields a cookie and a token, and then sends requests that are right
// in everything but one detail, so that the status names the check that refused them. The
// fixture's director records each call, and most tests end by showing that this list is empty or
// holds just the calls meant to pass. Other tests leave the actions aside and press on the pairing
// itself: wrong codes, the wait, the number of devices. The desk's code changes while that
// happens, so tests read it again from the desk instead of keeping an old copy.
class Attacks : public DeskFixture {};

TEST_F(Attacks, PairingGivesAStrictCookieAndATokenAndOpensTheActions) {
    start();
    const Reply reply = pair(desk->code());
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
    const QByteArray cookie = setCookieOf(reply);
    // Splitting at the semicolons lets each attribute be compared whole. A plain search for
    // "SameSite=Strict" in the header would also accept a longer word that begins so.
    const QList<QByteArray> attributes = cookie.split(';');
    QList<QByteArray> trimmed;
    for (const QByteArray& attribute : attributes)
        trimmed.append(attribute.trimmed());
    EXPECT_TRUE(trimmed.contains("HttpOnly")) << cookie.toStdString();
    EXPECT_TRUE(trimmed.contains("SameSite=Strict")) << cookie.toStdString();
    EXPECT_TRUE(trimmed.contains("Path=/rennleitung")) << cookie.toStdString();
    // Gone when the browser ends, as the session is gone when Ovalis ends.
    EXPECT_FALSE(cookie.contains("Max-Age") || cookie.contains("Expires")) << cookie.toStdString();
    // At least 128 bits: 22 characters of base64.
    const QByteArray value = cookieValueOf(reply);
    // Each character of base64 carries 6 bits: 22 make 132, while 21 would make only 126.
    EXPECT_GE(value.size(), 22);
    const QByteArray token = reply.json.value("token").toString().toLatin1();
    EXPECT_GE(token.size(), 22);
    // HttpOnly hides the cookie from scripts, but the token is handed to the page's script. Were
    // they equal, the token would give the cookie away.
    EXPECT_NE(token, value);
    EXPECT_EQ(said, QStringList{QStringLiteral("Rennleitung: Gerät gekoppelt (127.0.0.1)")});

    // Built by hand from the values examined above, to show that exactly these two open the
    // actions.
    const Paired session{value, token};
    EXPECT_EQ(
        as(session, {"programme", R"({"sessions":[{"kind":"qualifying","minutes":3}]})"}).status,
        200);
    const Reply started = as(session, {"start"});
    EXPECT_EQ(started.status, 200) << started.raw.toStdString();
    EXPECT_TRUE(started.json.value("ok").toBool());
    EXPECT_EQ(director.calls, (QStringList{"programme Qualifying 3 Minuten", "start"}));
    EXPECT_EQ(said.last(), QStringLiteral("Rennleitung: Start Qualifying 3 Minuten"));
}

// The two statuses follow one rule: 401 when the cookie names no session, 403 when it does but the
// token is not that session's. Two devices are paired so that a token can be genuine and still
// belong to the wrong session.
TEST_F(Attacks, NoChangeWithoutTheSessionsCookieAndToken) {
    start();
    const Paired session = pairNow();
    const Paired other = pairNow();
    struct Case {
        const char* what;
        QByteArray cookie;
        QByteArray token;
        int status;
    };
    const Case cases[] = {
        {"neither", "", "", 401},
        {"the cookie alone (a form or a link sends it)", session.cookie, "", 403},
        {"the token alone", "", session.token, 401},
        {"a wrong token", session.cookie, QByteArray(session.token.size(), 'A'), 403},
        {"another session's token", session.cookie, other.token, 403},
        {"a token one character short", session.cookie, session.token.chopped(1), 403},
        {"a guessed cookie", QByteArray(session.cookie.size(), 'A'), session.token, 401},
        {"the token as the cookie", session.token, session.token, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "logout" belongs in the list because it changes something too: if it got through,
        // another site could sign the race director out.
        for (const QByteArray action : {"start", "abort", "next", "logout"}) {
            Call call{action};
            call.cookie = c.cookie;
            call.token = c.token;
            // The local variable call hides the fixture's method of the same name, hence this->.
            EXPECT_EQ(this->call(call).status, c.status) << action.constData();
        }
        // The body is one the action would take, so the refusal can only come from the cookie or
        // the token.
        Call naming{"driver", R"({"car":3,"name":"Mallory"})"};
        naming.cookie = c.cookie;
        naming.token = c.token;
        EXPECT_EQ(call(naming).status, c.status);
    }
    // Two cookies of the session's name: which one counts would be a guess.
    Call twice{"start"};
    twice.token = session.token;
    // The header is written by hand because the cookie field holds a single value. The first
    // cookie is valid and the token fits it, so a server that simply took the first one would let
    // this start through.
    twice.extra =
        "Cookie: rennleitung=" + session.cookie + "; rennleitung=" + other.cookie + "\r\n";
    EXPECT_EQ(call(twice).status, 401);
    EXPECT_TRUE(director.calls.isEmpty()) << director.calls.join(" | ").toStdString();
    EXPECT_EQ(desk->devices(), 2) << "a refused request ends no session";
}

// Every row goes out with a valid cookie and token and differs from a good request in one respect.
// The statuses tell the checks apart: 403 for the Origin, 415 for the content type, 405 for the
// method, 400 for the body.
TEST_F(Attacks, AChangeNeedsAPostOfJsonFromThePagesOwnOrigin) {
    start();
    const Paired session = pairNow();
    // Same host, next port: with the server on 50000 this is 50001. SameSite=Strict does not keep
    // the cookie from a page there, so the Origin has to be compared including its port.
    const QByteArray otherPort = "http://127.0.0.1:" + QByteArray::number(port() + 1);
    struct Case {
        const char* what;
        Call call;
        int status;
    };
    Call noOrigin{"start"};
    noOrigin.origin = "";
    Call foreign{"start"};
    foreign.origin = "http://evil.example";
    Call samesite{"start"};
    samesite.origin = otherPort; // same site to a browser: the port is not part of it
    Call opaque{"start"};
    opaque.origin = "null";
    Call secure{"start"};
    // Host and port are right and only the scheme differs, so comparing the host and port alone
    // would not be enough.
    secure.origin = "https://127.0.0.1:" + QByteArray::number(port());
    Call plain{"start"};
    plain.contentType = "text/plain";
    Call form{"start", "a=1"};
    form.contentType = "application/x-www-form-urlencoded";
    Call multipart{"start"};
    multipart.contentType = "multipart/form-data; boundary=x";
    Call untyped{"start"};
    untyped.contentType = "";
    Call lookalike{"start"};
    // Fails if the type is matched by its beginning instead of as a whole.
    lookalike.contentType = "application/jsonx";
    Call get{"start"};
    get.method = "GET";
    Call put{"start"};
    put.method = "PUT";
    Call options{"start"};
    options.method = "OPTIONS";
    // Valid JSON, but a body has to be an object, so it is refused like the broken one below.
    Call array{"start", "[]"};
    Call broken{"start", "{"};
    const Case cases[] = {
        {"no Origin", noOrigin, 403},
        {"another site", foreign, 403},
        {"another port of this host", samesite, 403},
        {"an opaque origin (a sandboxed frame, a file)", opaque, 403},
        {"https", secure, 403},
        {"text/plain (a form's text, a no-cors fetch)", plain, 415},
        {"a form", form, 415},
        {"a multipart form", multipart, 415},
        {"no Content-Type", untyped, 415},
        {"a type that only begins like JSON", lookalike, 415},
        {"a GET with the cookie and token", get, 405},
        {"a PUT", put, 405},
        {"an OPTIONS (a script's question before it sends JSON)", options, 405},
        {"a JSON array", array, 400},
        {"broken JSON", broken, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = as(session, c.call);
        EXPECT_EQ(reply.status, c.status) << reply.raw.left(300).toStdString();
        // Without this header a browser refuses a foreign script's preflight and never sends its
        // JSON request, and it keeps the replies from that script as well.
        EXPECT_TRUE(reply.header("Access-Control-Allow-Origin").isEmpty());
    }
    // A GET of every action, with everything a change needs.
    for (const QByteArray action : {"driver", "programme", "start", "abort", "next", "yellow",
                                    "penalty", "strike", "logout", "pair", "session"}) {
        Call c{action};
        c.method = "GET";
        EXPECT_EQ(as(session, c).status, 405) << action.constData();
    }
    EXPECT_TRUE(director.calls.isEmpty()) << director.calls.join(" | ").toStdString();
    // A pairing without the page's Origin or JSON counts as no attempt.
    Call pairing{"pair", "{\"code\":\"" + desk->code().toLatin1() + "\"}"};
    // The code is the right one, so only the missing Origin, and after it the content type, can
    // stop the pairing.
    pairing.origin = "";
    EXPECT_EQ(call(pairing).status, 403);
    pairing.origin = OwnOrigin;
    pairing.contentType = "text/plain";
    EXPECT_EQ(call(pairing).status, 415);
    // The one device is the session paired at the start.
    EXPECT_EQ(desk->devices(), 1);
}

TEST_F(Attacks, TheBodyIsBoundedAt4KiB) {
    start();
    const Paired session = pairNow();
    const QByteArray name = R"({"car":3,"name":"Lena"})";
    // Blanks after the object are legal in JSON, so both bodies mean the same and differ only in
    // length. The object takes 23 bytes; 4073 blanks make 4096, one more makes 4097.
    const QByteArray fits = name + QByteArray(4096 - name.size(), ' ');
    const QByteArray over = name + QByteArray(4097 - name.size(), ' ');
    // The oversized body goes first, while the call list is still empty, so that the next check
    // speaks for it alone.
    EXPECT_EQ(as(session, {"driver", over}).status, 413);
    EXPECT_TRUE(director.calls.isEmpty());
    EXPECT_EQ(as(session, {"driver", fits}).status, 200);
    EXPECT_EQ(director.calls, QStringList{"driver 3 Lena"});
}

// Wrong codes one to four get 403 and leave the code as it is. The fifth is answered with 429,
// replaces the code and starts the wait.
TEST_F(Attacks, FiveWrongCodesReplaceTheCodeAndTheDeviceWaitsAMinute) {
    start();
    const QString first = desk->code();
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d{6}$")).match(first).hasMatch());
    for (int wrong = 1; wrong <= 4; ++wrong) {
        SCOPED_TRACE(wrong);
        const Reply reply = pair(otherCode(first));
        EXPECT_EQ(reply.status, 403);
        EXPECT_TRUE(setCookieOf(reply).isEmpty());
        EXPECT_EQ(desk->code(), first);
    }
    const Reply fifth = pair(otherCode(first));
    EXPECT_EQ(fifth.status, 429);
    // Retry-After counts in seconds: the default wait is one minute.
    EXPECT_EQ(fifth.header("Retry-After"), "60");
    const QString second = desk->code();
    EXPECT_NE(second, first);
    EXPECT_EQ(said,
              QStringList{QStringLiteral("Rennleitung: 5 falsche Codes, neuer Code ") + second});
    // The new code, from the same machine by another of its loopback
    // addresses, and the old one: this device waits.
    for (const QString& code : {second, first}) {
        for (const QHostAddress& from :
             {QHostAddress(QHostAddress::LocalHost), scoreboard_clients::loopback(1)}) {
            const Reply reply = pair(code, from);
            // Even the right new code gets 429. An answer that differed for it would let a waiting
            // device go on guessing.
            EXPECT_EQ(reply.status, 429) << from.toString().toStdString();
            EXPECT_TRUE(setCookieOf(reply).isEmpty());
        }
    }
    EXPECT_EQ(desk->devices(), 0);
    EXPECT_TRUE(director.calls.isEmpty());
}

TEST_F(Attacks, AfterTheWaitOnlyTheNewCodePairs) {
    racecontrol::Limits limits;
    limits.waitMilliseconds = 300;
    start(limits);
    const QString first = desk->code();
    // Uses up the allowed number of wrong codes, taken from the limits so that the loop follows a
    // changed default.
    for (int wrong = 0; wrong < limits.wrongCodes; ++wrong)
        pair(otherCode(first));
    const QString second = desk->code();
    ASSERT_NE(second, first);
    EXPECT_EQ(pair(second).status, 429);
    // qWait keeps the event loop running, so the server goes on working meanwhile. The extra 100
    // ms make sure the wait is over.
    QTest::qWait(limits.waitMilliseconds + 100);
    // This is a wrong code again, but only the first of a new count, so the right one after it
    // still pairs.
    EXPECT_EQ(pair(first).status, 403) << "the replaced code is gone";
    EXPECT_EQ(pair(second).status, 200);
}

TEST_F(Attacks, ABruteForceBurstMeetsTheLimit) {
    start();
    const QString first = desk->code();
    // A hundred codes in turn, as fast as the server answers (all wrong:
    // the count of guesses looked at is the point).
    int checked = 0;
    int waited = 0;
    for (int guess = 1; guess <= 100; ++guess) {
        // Wraps round at a million and is padded to six digits: from 999950, guess 60 gives
        // 000010. With at most 100 steps it never comes back to the first code.
        const int code = (first.toInt() + guess) % 1000000;
        const Reply reply = pair(QStringLiteral("%1").arg(code, 6, 10, QLatin1Char('0')));
        // 200 is counted as well, so a guess that happened to pair would be looked at like any
        // other and not drop out of the sum.
        checked += reply.status == 403 || reply.status == 200;
        waited += reply.status == 429;
    }
    EXPECT_EQ(checked, 4) << "wrong codes answered as wrong";
    // Guess 5 and the 95 after it. The default minute of waiting has to outlast the burst for this
    // to hold.
    EXPECT_EQ(waited, 96) << "the fifth and every one after it";
    EXPECT_EQ(desk->devices(), 0);
    // Guesses during the wait are not counted as wrong codes, or the code would have been replaced
    // again and again.
    EXPECT_EQ(said.filter(QStringLiteral("falsche Codes")).size(), 1)
        << said.join(" | ").toStdString();
}

TEST_F(Attacks, AtMostFourDevicesAtOnce) {
    start();
    std::vector<Paired> sessions;
    for (int n = 0; n < 4; ++n)
        sessions.push_back(pairNow());
    // The code is correct, so the 409 is about the number of devices and not about the code.
    const Reply fifth = pair(desk->code());
    EXPECT_EQ(fifth.status, 409);
    EXPECT_TRUE(setCookieOf(fifth).isEmpty());
    EXPECT_EQ(
        said.last(),
        QStringLiteral("Rennleitung: Kopplung abgelehnt (127.0.0.1): schon 4 Geräte gekoppelt"));
    // Compares every pair of sessions once, six in all for four devices.
    for (std::size_t a = 0; a < sessions.size(); ++a)
        for (std::size_t b = a + 1; b < sessions.size(); ++b) {
            EXPECT_NE(sessions[a].cookie, sessions[b].cookie);
            EXPECT_NE(sessions[a].token, sessions[b].token);
        }
    // One of the middle sessions leaves, not the last. Exactly one place becomes free: the next
    // pairing takes it and the one after is refused again.
    EXPECT_EQ(as(sessions[1], {"logout"}).status, 200);
    EXPECT_EQ(pair(desk->code()).status, 200) << "a place freed by Abmelden";
    EXPECT_EQ(pair(desk->code()).status, 409);
}

TEST_F(Attacks, AReplayAfterAbmeldenChangesNothing) {
    start();
    const Paired session = pairNow();
    Call yellow{"yellow", R"({"on":true})"};
    yellow.cookie = session.cookie;
    yellow.token = session.token;
    // Built once and kept as bytes, so the second sending is a true replay, with the cookie and
    // token that worked before.
    const QByteArray request = requestOf(port(), yellow);
    const auto send = [&] { return replyOf(scoreboard_clients::exchange(port(), request)); };
    EXPECT_EQ(send().status, 200);
    const Reply logout = as(session, {"logout"});
    EXPECT_EQ(logout.status, 200);
    // Max-Age=0 makes the browser drop its cookie. The 401 below does not rest on that, since the
    // replay still sends it: the server itself has forgotten the session.
    EXPECT_TRUE(setCookieOf(logout).contains("Max-Age=0")) << setCookieOf(logout).toStdString();
    EXPECT_EQ(said.last(), QStringLiteral("Rennleitung: Gerät abgemeldet"));
    EXPECT_EQ(send().status, 401) << "the same bytes again";
    EXPECT_EQ(as(session, {"session"}).status, 401);
    Call state{"state"};
    state.method = "GET";
    EXPECT_EQ(as(session, state).status, 401);
    EXPECT_EQ(as(session, {"logout"}).status, 401);
    EXPECT_EQ(director.calls, QStringList{"yellow on"});
    EXPECT_EQ(desk->devices(), 0);
}

TEST_F(Attacks, AReloadedPageGetsItsTokenBackOnlyWithTheCookieFromThePage) {
    start();
    const Paired session = pairNow();
    // Carries no token, because a reloaded page has lost it. This is the one place where the
    // cookie alone is enough, so the Origin and the content type have to keep other pages out.
    Call resume{"session"};
    resume.cookie = session.cookie;
    const Reply back = call(resume);
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.json.value("token").toString().toLatin1(), session.token);
    // A page on the neighbouring port would have the cookie sent along; answering it would hand
    // over the token that guards every action.
    resume.origin = "http://127.0.0.1:" + QByteArray::number(port() + 1);
    EXPECT_EQ(call(resume).status, 403);
    resume.origin = "";
    EXPECT_EQ(call(resume).status, 403);
    resume.origin = OwnOrigin;
    resume.contentType = "text/plain";
    EXPECT_EQ(call(resume).status, 415);
    EXPECT_EQ(call({"session"}).status, 401);
}

TEST_F(Attacks, TheEveningIsReadOnlyAndOnlyForAPairedPage) {
    start();
    const Paired session = pairNow();
    ASSERT_EQ(as(session, {"driver", R"({"car":4,"name":"Tom"})"}).status, 200);
    // Drops the call that set the name, so that the check at the end speaks for the reads alone.
    director.calls.clear();
    Call state{"state"};
    state.method = "GET";
    EXPECT_EQ(call(state).status, 401);
    state.cookie = session.cookie;
    // Reading takes the token too, although it changes nothing.
    EXPECT_EQ(call(state).status, 401) << "the cookie alone";
    const Reply read = as(session, state);
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(read.json.value("names").toArray().at(3).toString(), QStringLiteral("Tom"));
    EXPECT_EQ(as(session, {"state"}).status, 405) << "a POST to it";
    EXPECT_TRUE(director.calls.isEmpty());
}

TEST_F(Attacks, TheBoardStaysOpenAndReadOnly) {
    start();
    const Paired session = pairNow();
    // The board needs no pairing, and a request to it with the session's
    // cookie and token changes nothing: it takes no POST at all.
    for (const QByteArray path : {"/", "/scoreboard.js"}) {
        Call board{path};
        board.method = "GET";
        board.origin = "";
        EXPECT_EQ(call(board).status, 200) << path.constData();
        Call post{path};
        EXPECT_EQ(as(session, post).status, 405) << path.constData();
    }
    // Paths that only begin like the page's are the board's.
    Call near{"/rennleitungx"};
    near.method = "GET";
    const Reply board = call(near);
    EXPECT_EQ(board.status, 404);
    // The page's side could answer 404 as well, so the status does not tell who replied. The
    // missing header does.
    EXPECT_TRUE(board.header("X-Frame-Options").isEmpty()) << "the board's answer, not the page's";
    EXPECT_TRUE(director.calls.isEmpty());
}

} // namespace

int main(int argc, char** argv) {
    // Has to exist before the tests start, since the sockets and qWait run on its event loop.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
