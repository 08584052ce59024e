// The race director's page's actions over real sockets, from a paired
// session: each body reaches the director as plain values, once, with its
// status-log line; a body the action does not take reaches it not at all;
// the page and its assets are served with headers that keep them out of
// other sites' frames; names with markup stay text.
#include "DeskFixture.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace {

using namespace racecontrol_tests;

// Each test brings up a server with a desk and a recording director through the inherited start(),
// then talks to it as a browser would, over sockets. Most tests go on to pair a device, post
// bodies with its cookie and token, and hold three records against each other: the HTTP reply, the
// director's call list and the status-log lines in said. Those two lists live in the fixture and
// grow as requests are answered, so a test clears them before the step it wants to measure. The
// last test takes the desk away and checks what the server answers alone.
class Actions : public DeskFixture {};

// One session and one director run through the whole table, so a row depends on the rows above it.
// The first start is refused because no programme has been set yet, and the later "next" lands on
// "Training 5 Minuten" because that is the second session of the programme set in between.
TEST_F(Actions, EachActionCallsTheDirectorOnceAndSaysOneLine) {
    start();
    const Paired session = pairNow();
    said.clear();
    struct Case {
        const char* what;
        QByteArray action;
        QByteArray body;
        // A missing reason is recorded as an empty text, so the call for car 1 ends in a blank
        // ("penalty 1 +10 s "), while the log line leaves the brackets out altogether.
        QString call; // as the director recorded it
        QString line; // the status log's
        // False marks a start the director itself turned down. The request was well formed, so the
        // status is still 200 and only "ok" in the reply tells the page.
        bool ok = true;
    };
    const Case cases[] = {
        {"a driver", "driver", R"({"car":3,"name":"  Lena  "})", "driver 3 Lena",
         "Rennleitung: Name Auto 3: Lena"},
        {"car 8's driver", "driver", R"({"car":8,"name":"Jürgen Groß"})", "driver 8 Jürgen Groß",
         "Rennleitung: Name Auto 8: Jürgen Groß"},
        {"a start without a programme", "start", "{}", "start",
         "Rennleitung: Start abgelehnt: kein Programm", false},
        {"the evening's programme", "programme",
         R"({"sessions":[{"kind":"training"},{"kind":"training","minutes":5},)"
         R"({"kind":"qualifying","minutes":1},{"kind":"race","laps":10},)"
         R"({"kind":"race","minutes":3}]})",
         "programme Training, Training 5 Minuten, Qualifying 1 Minute, Rennen 10 Runden, "
         "Rennen 3 Minuten",
         "Rennleitung: Programm: Training, Training 5 Minuten, Qualifying 1 Minute, Rennen 10 "
         "Runden, Rennen 3 Minuten"},
        {"the start", "start", "{}", "start", "Rennleitung: Start Training"},
        {"the yellow flag", "yellow", R"({"on":true})", "yellow on", "Rennleitung: Gelbe Flagge"},
        {"the track clear", "yellow", R"({"on":false})", "yellow off", "Rennleitung: Strecke frei"},
        {"five seconds", "penalty", R"({"car":3,"kind":"plus5","reason":"Frühstart"})",
         "penalty 3 +5 s Frühstart", "Rennleitung: Strafe Auto 3: +5 s (Frühstart)"},
        {"ten seconds, no reason", "penalty", R"({"car":1,"kind":"plus10"})", "penalty 1 +10 s ",
         "Rennleitung: Strafe Auto 1: +10 s"},
        {"a lap off", "penalty", R"({"car":2,"kind":"lap","reason":"Abkürzung"})",
         "penalty 2 eine Runde Abzug Abkürzung",
         "Rennleitung: Strafe Auto 2: eine Runde Abzug (Abkürzung)"},
        {"a ghost lap", "strike", R"({"car":5})", "strike 5",
         "Rennleitung: Runde gestrichen Auto 5"},
        {"the abort", "abort", "{}", "abort", "Rennleitung: Abbruch"},
        {"the next session", "next", "{}", "next",
         "Rennleitung: Nächster Lauf: Training 5 Minuten"},
        {"a start of the next", "start", "{}", "start", "Rennleitung: Start Training 5 Minuten"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing for every row lets the comparisons below take the whole list: a second call or
        // a second log line fails the row just as a missing one does.
        director.calls.clear();
        said.clear();
        const Reply reply = as(session, {c.action, c.body});
        EXPECT_EQ(reply.status, 200) << reply.raw.toStdString();
        EXPECT_EQ(reply.json.value("ok").toBool(), c.ok) << reply.raw.toStdString();
        EXPECT_EQ(director.calls, QStringList{c.call});
        EXPECT_EQ(said, QStringList{c.line});
        EXPECT_TRUE(reply.json.value("evening").isObject()) << "the page shows the evening after";
    }
    // The director's own words have to arrive unchanged in two places, the reply's "reason" for
    // the page and the log line after "Start abgelehnt: ".
    director.refuseStart = QStringLiteral("keine Verbindung zur Bahn");
    said.clear();
    const Reply refused = as(session, {"start"});
    EXPECT_FALSE(refused.json.value("ok").toBool());
    EXPECT_EQ(refused.json.value("reason").toString(), QStringLiteral("keine Verbindung zur Bahn"));
    EXPECT_EQ(said, QStringList{"Rennleitung: Start abgelehnt: keine Verbindung zur Bahn"});
}

// Counterpart of the table above: here the desk refuses the body itself, with status 400 and a
// reason, instead of passing it on for the director to decide.
TEST_F(Actions, ABodyTheActionDoesNotTakeNeverReachesTheDirector) {
    start();
    const Paired session = pairNow();
    // Pairing writes a log line of its own, which would spoil the check after the loop that said
    // is empty.
    said.clear();
    const QByteArray longName = "{\"car\":1,\"name\":\"" + QByteArray(65, 'x') + "\"}";
    QByteArray manySessions = R"({"sessions":[)";
    // Each of the 21 races would be taken on its own, so only their number can be the reason for
    // the refusal. The comma goes before every entry but the first.
    for (int i = 0; i < 21; ++i)
        manySessions += QByteArray(i ? "," : "") + R"({"kind":"race","laps":5})";
    manySessions += "]}";
    struct Case {
        const char* what;
        QByteArray action;
        QByteArray body;
    };
    const Case cases[] = {
        {"car 0", "driver", R"({"car":0,"name":"x"})"},
        {"car 9", "driver", R"({"car":9,"name":"x"})"},
        {"a car as text", "strike", R"({"car":"3"})"},
        {"a car of 3.5", "strike", R"({"car":3.5})"},
        {"no car", "penalty", R"({"kind":"plus5"})"},
        {"no name", "driver", R"({"car":1})"},
        {"a name as a number", "driver", R"({"car":1,"name":7})"},
        {"a name of 65 characters", "driver", longName},
        {"a line break in a name", "driver", R"({"car":1,"name":"a\nRennleitung: Start"})"},
        {"a control character", "driver", R"({"car":1,"name":"a\u0007"})"},
        {"a unicode line separator", "penalty", R"({"car":1,"kind":"plus5","reason":"a\u2028b"})"},
        {"an unknown penalty", "penalty", R"({"car":1,"kind":"plus60"})"},
        {"the flag as text", "yellow", R"({"on":"true"})"},
        {"no flag", "yellow", "{}"},
        {"an empty programme", "programme", R"({"sessions":[]})"},
        {"no programme", "programme", "{}"},
        {"21 sessions", "programme", manySessions},
        {"an unknown kind", "programme", R"({"sessions":[{"kind":"final","laps":5}]})"},
        {"a race of laps and minutes", "programme",
         R"({"sessions":[{"kind":"race","laps":5,"minutes":3}]})"},
        {"a race of neither", "programme", R"({"sessions":[{"kind":"race"}]})"},
        {"an open qualifying", "programme", R"({"sessions":[{"kind":"qualifying"}]})"},
        {"a training of laps", "programme", R"({"sessions":[{"kind":"training","laps":5}]})"},
        {"241 minutes", "programme", R"({"sessions":[{"kind":"race","minutes":241}]})"},
        {"1000 laps", "programme", R"({"sessions":[{"kind":"race","laps":1000}]})"},
        {"negative minutes", "programme", R"({"sessions":[{"kind":"training","minutes":-1}]})"},
        {"a session that is not an object", "programme", R"({"sessions":[5]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = as(session, {c.action, c.body});
        EXPECT_EQ(reply.status, 400) << reply.raw.toStdString();
        EXPECT_FALSE(reply.json.value("reason").toString().isEmpty());
    }
    // Nothing is cleared inside the loop, so a call let through by any one row is still in the
    // list here and is printed with the failure.
    EXPECT_TRUE(director.calls.isEmpty()) << director.calls.join(" | ").toStdString();
    EXPECT_TRUE(said.isEmpty()) << said.join(" | ").toStdString();
    // The edges that are taken.
    EXPECT_EQ(
        as(session, {"driver", "{\"car\":1,\"name\":\"" + QByteArray(64, 'x') + "\"}"}).status,
        200);
    // 240 minutes and 999 laps are the largest values taken; the table above has 241 and 1000
    // refused.
    EXPECT_EQ(as(session, {"programme", R"({"sessions":[{"kind":"race","minutes":240},)"
                                        R"({"kind":"race","laps":999}]})"})
                  .status,
              200);
    // One call for the name of 64 characters and one for the programme: the accepted bodies did
    // reach the director, so the empty list before was no accident of the recording.
    EXPECT_EQ(director.calls.size(), 2);
}

// The name must come through unescaped and unshortened, both to the director and back in the
// evening's JSON. Making it harmless is left to whoever displays it.
TEST_F(Actions, NamesWithMarkupStayText) {
    start();
    const Paired session = pairNow();
    const QString markup = QStringLiteral("<img src=x onerror=alert(1)>");
    ASSERT_EQ(as(session, {"driver", R"({"car":3,"name":"<img src=x onerror=alert(1)>"})"}).status,
              200);
    EXPECT_EQ(director.calls, QStringList{QStringLiteral("driver 3 ") + markup});
    Call state{"state"};
    state.method = "GET";
    const Reply read = as(session, state);
    // The names are listed by car from index 0, so car 3 is found at 2.
    EXPECT_EQ(read.json.value("names").toArray().at(2).toString(), markup);
    EXPECT_EQ(read.header("Content-Type"), "application/json");
    // Keeps a browser from sniffing the markup in the reply and treating the JSON as HTML.
    EXPECT_EQ(read.header("X-Content-Type-Options"), "nosniff");
}

// No session is paired here: page, script and style have to load before a code can be typed in.
// The requests carry no Origin, as when an address is opened by hand.
TEST_F(Actions, ThePageIsServedOnlyToBeShownOnItsOwn) {
    start();
    struct Case {
        const char* what;
        QByteArray path;
        QByteArray type;
        QByteArray contains;
    };
    const Case cases[] = {
        {"the page", "/rennleitung", "text/html; charset=utf-8", "<html lang=\"de\">"},
        {"the page with a slash", "/rennleitung/", "text/html; charset=utf-8", "Rennleitung"},
        {"its script", "/rennleitung/rennleitung.js", "text/javascript; charset=utf-8",
         "textContent"},
        {"its style", "/rennleitung/rennleitung.css", "text/css; charset=utf-8", "--touch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Call get{c.path};
        get.method = "GET";
        get.origin = "";
        const Reply reply = call(get);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), c.type);
        EXPECT_TRUE(reply.raw.contains(c.contains));
        // Both headers forbid framing; browsers that do not know frame-ancestors still follow
        // X-Frame-Options. A framed page could have its buttons clicked through an overlay.
        EXPECT_EQ(reply.header("X-Frame-Options"), "DENY");
        EXPECT_TRUE(reply.header("Content-Security-Policy").contains("frame-ancestors 'none'"));
        EXPECT_EQ(reply.header("Cache-Control"), "no-store");
        EXPECT_TRUE(setCookieOf(reply).isEmpty()) << "no session by looking";
    }
    // A known path with the wrong method gives 405, an unknown action 404.
    Call post{"/rennleitung"};
    EXPECT_EQ(call(post).status, 405);
    Call unknown{"/rennleitung/api/reset"};
    EXPECT_EQ(call(unknown).status, 404);
    Call file{"/rennleitung/../etc/passwd"};
    file.method = "GET";
    // Looks at the content and not at the status, so any answer will do as long as the file is not
    // in it. On Unix systems that file has an entry beginning "root:".
    EXPECT_FALSE(call(file).raw.contains("root:"));
    EXPECT_EQ(
        desk->opening(pages),
        (QStringList{QStringLiteral("Rennleitung: http://127.0.0.1:%1/rennleitung").arg(port()),
                     QStringLiteral("Rennleitung: Code ") + desk->code()}));
    EXPECT_TRUE(director.calls.isEmpty());
}

// The server outlives the desk. Without it the page's address is an unknown path to the board
// (404), and the pairing request already fails on its method (405). Nothing after the reset may
// use desk again.
TEST_F(Actions, ADeskGoneGivesThePathBackToTheBoard) {
    start();
    desk.reset();
    Call page{"/rennleitung"};
    page.method = "GET";
    EXPECT_EQ(call(page).status, 404);
    EXPECT_EQ(call({"pair", R"({"code":"000000"})"}).status, 405) << "the board takes no POST";
}

} // namespace

int main(int argc, char** argv) {
    // Qt's sockets and event loop need the application object, so it is created before any test
    // runs and lives until the last has ended.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
