// The race director's page on the real window: requests over HTTP to the
// page on the board's server, the unit a pseudo-terminal the test plays,
// the race clock driven by hand. What the page asks must reach the window's
// fields, the session file, the unit, the race files and the status log.
#include "app/racecontrol/DeskClient.h"
#include "session/EveningStore.h"
#include "session/IniFile.h"
#include "session/StartupSettings.h"
#include "support/FormFixture.h"
#include "support/FreePort.h"
#include "support/LinkedWindow.h"
#include "support/LiveState.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingSpeaker.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"

#include <QCoreApplication>
#include <QDate>
#include <QJsonArray>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using racecontrol_tests::Call;
using racecontrol_tests::Reply;

namespace {

// Binary mode leaves the CR LF line ends in the text. A file that can't be opened gives an empty
// string, the same as an empty file, so callers test for empty text where the file has to be
// there.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each line is cut at its first CR, so "a\r\nb\r\n" gives "a" and "b", and the line end after the
// last row adds no empty entry: back() is the file's last row. Empty text gives an empty vector,
// on which front() and back() must not be called.
std::vector<std::string> linesOfText(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find('\r')));
    return lines;
}

class WindowDirector : public TrackFormFixture {
protected:
    WindowDirector() { deliverAfterTick = true; }

    // The window reads the race clock through the fixture's member, so a test that moves `clock`
    // moves the window's time at its next look. The lambda holds `this`: a window made from this
    // environment must not outlive the fixture. Each call names the same records folder, which is
    // how a second window finds the first one's files.
    FormEnvironment evening() {
        FormEnvironment env = onTrack();
        env.recordFolder = records.string();
        env.raceClock = [this] { return clock; };
        return env;
    }

    // The window with its board and the page on a free port, paired; with
    // `connected`, connected too.
    bool open(FormEnvironment env, bool connected = true) {
        // The window is built inside the callback because the port must be known before the board
        // can listen. The log line naming that very port is the proof that it does. `env` is
        // handed over as a copy, so it is still whole if the callback runs again with another
        // port.
        port = listenOnAFreePort([&](quint16 free) {
            env.scoreboard = {free, "127.0.0.1", ""};
            form = std::make_unique<TForm1>(env);
            return linesOf(form->MemoDebugOutput)
                .contains(QStringLiteral("Anzeigetafel: http://127.0.0.1:%1/").arg(free));
        });
        if (port == 0)
            return false;
        // A fatal assertion inside connectForm() leaves only connectForm(), not its caller.
        // Without the look at HasFatalFailure() the pairing would go on with a window that has no
        // link to the unit.
        if (connected) {
            connectForm();
            if (HasFatalFailure())
                return false;
        }
        return pair();
    }

    // The code as the status log shows it, and a session with it.
    bool pair() {
        // Anchored at both ends, so that the address line, which begins with "Rennleitung: " too,
        // can't be taken for the code. The loop below has no break: if the log holds several
        // codes, the last one counts.
        static const QRegularExpression codeLine(QStringLiteral("^Rennleitung: Code (\\d{6})$"));
        QString code;
        for (const QString& line : linesOf(form->MemoDebugOutput))
            if (const QRegularExpressionMatch m = codeLine.match(line); m.hasMatch())
                code = m.captured(1);
        if (code.isEmpty()) {
            ADD_FAILURE() << "no code in the status log";
            return false;
        }
        // The one request sent without cookie and token, since its reply is what hands them out.
        // act() and state() send both from then on, so neither is of use before pair() has
        // succeeded, and a new window needs a new pairing.
        const Reply reply = racecontrol_tests::exchange(
            port, Call{"pair", "{\"code\":\"" + code.toLatin1() + "\"}"});
        cookie = racecontrol_tests::cookieValueOf(reply);
        token = reply.json.value("token").toString().toLatin1();
        return reply.status == 200 && !token.isEmpty();
    }

    // Returns the whole reply, so that a test can look at the reason of a refusal or print the raw
    // answer. The body defaults to an empty JSON object for actions without arguments, such as
    // "start", "next" and "abort".
    Reply act(const QByteArray& action, const QByteArray& body = "{}") {
        Call call{action, body};
        call.cookie = cookie;
        call.token = token;
        return racecontrol_tests::exchange(port, call);
    }
    // The page's request took effect.
    bool done(const QByteArray& action, const QByteArray& body) {
        // A reply without "ok", or one with no JSON at all, counts as false, so a failed exchange
        // and a refusal look alike here. Use act() where the reason matters.
        return act(action, body).json.value("ok").toBool();
    }
    // Asks the page anew at each call; nothing is cached. A field that is missing reads as an
    // empty string, 0 or an empty array, so a comparison with 0 or "" can't tell a missing field
    // from a real one.
    QJsonObject state() {
        Call call{"state"};
        call.method = "GET";
        call.cookie = cookie;
        call.token = token;
        return racecontrol_tests::exchange(port, call).json;
    }
    QString phase() { return state().value("phase").toString(); }

    // "Start", then the polls taken over again; the unit took its reset.
    void start() {
        // The exchange comes first, then the takeover, then the drain. The drain also throws away
        // what the start itself sent to the unit, so a later look at `track` shows just what came
        // after this start.
        const Reply reply = act("start");
        ASSERT_TRUE(reply.json.value("ok").toBool()) << reply.raw.toStdString();
        const std::string problem = ::takeOverThePolls(*form, track, "the start");
        ASSERT_TRUE(problem.empty()) << problem;
        // A real tick that ran before the test took over polled once.
        track.drain();
    }

    // Ticks a second apart until the lights are out.
    void countdown() {
        // The clock moves before each tick, because the tick is where the window looks at it. Six
        // rounds add 6000 ms, and no car crosses. Afterwards `clock` stands at or shortly after
        // the lights went out, which is why tests take it as `out`.
        for (int second = 0; second < 6; ++second) {
            clock += 1000;
            ASSERT_NO_FATAL_FAILURE(tickWith({}));
        }
    }

    // Sets the race clock and the unit's own time to the same value, so both agree on when the car
    // crossed. `clock` stays there: after passAt(2, clock + 500) a following passAt(1, clock +
    // 300) is 800 ms after the start value, not 300. The time has to fit in 32 bits for the unit.
    void passAt(unsigned car, std::int64_t at) {
        clock = at;
        pass(car, std::int32_t(at));
    }

    // Holds the whole log of the present window, in order and with the prefix. The page's address
    // and its code carry that prefix too, so tests look for a line with contains() and don't count
    // the list.
    QStringList said() const {
        QStringList lines;
        for (const QString& line : linesOf(form->MemoDebugOutput))
            if (line.startsWith(QStringLiteral("Rennleitung: ")))
                lines << line;
        return lines;
    }

    // Waits for the record to catch up before reading; otherwise a file could lack its last rows.
    // Needs a living window, as it asks `form`. The map sorts by name, and names begin with date
    // and time, so the files come in the order of their beginnings. A folder that doesn't exist
    // yet gives an empty map.
    std::map<std::string, std::string> recordFiles() {
        std::map<std::string, std::string> files;
        if (!form->recordCaughtUp(std::chrono::seconds(5)))
            ADD_FAILURE() << "the race record did not write within 5 s";
        if (fs::exists(records))
            for (const fs::directory_entry& entry : fs::directory_iterator(records))
                files[entry.path().filename().string()] = fileText(entry.path());
        return files;
    }

    // Returns the first match in name order, so of two races in the folder the earlier one. No
    // match gives an empty string. The length is compared first because a name shorter than the
    // suffix would make the start position wrap round and compare() throw.
    std::string fileEndingIn(const std::string& suffix) {
        for (const auto& [name, text] : recordFiles())
            if (name.size() >= suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return text;
        return {};
    }

    // The speaker made for the window writes into `recording`, which the fixture shares. The words
    // can therefore be read from outside while the window owns the speaker.
    FormEnvironment speaking() {
        FormEnvironment env = evening();
        env.speech.enabled = true;
        env.speech.onlyBest = true;
        env.makeSpeaker = [this]() -> std::unique_ptr<speech::Speaker> {
            return std::make_unique<RecordingSpeaker>(recording);
        };
        return env;
    }
    // The words said since the last look, lap times left out.
    QStringList heard() {
        // Pending events are run first, so that words still queued are in the list before it is
        // read. The clearing at the end makes each call cover just the time since the one before.
        QCoreApplication::processEvents();
        QStringList words;
        // Drops the whole utterance, not just the number, when it holds a digit, a comma or point
        // and a digit, as "4,5" does. "Platz 2" or "Auto 3" stays.
        for (const QString& w : recording->said)
            if (!w.contains(QRegularExpression(QStringLiteral("\\d[,.]\\d"))))
                words << w;
        recording->said.clear();
        return words;
    }

    // A minute's qualifying run to its end: car 2 the fastest, then 3, then 1.
    void qualifying() {
        // Needs a window that open() has connected and paired. Leaves the programme on its first
        // session, ended, with the three-lap race still to come, so the caller's next start()
        // begins that race. `clock` stands at the crossing that ended the run.
        ASSERT_TRUE(act("programme", R"({"sessions":[{"kind":"qualifying","minutes":1,"laps":0},)"
                                     R"({"kind":"race","minutes":0,"laps":3}]})")
                        .json.value("ok")
                        .toBool());
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(countdown());
        ASSERT_NO_FATAL_FAILURE(qualifyingLaps());
        ASSERT_EQ(phase(), "over");
        ASSERT_FALSE(fileEndingIn("_qualifying.csv").empty());
    }

    // An open training of Anna (car 1) and Ben (car 2) from the page, the
    // board's live channel open; returns as the lights go out.
    void openTraining(LiveState& board) {
        // Both limits are 0, so neither time nor laps end the session while a test lets cars drive
        // and strikes laps. The names go in before the first passage, so the laps are Anna's and
        // Ben's from the start.
        ASSERT_TRUE(open(evening()));
        ASSERT_TRUE(
            done("programme", R"({"sessions":[{"kind":"training","minutes":0,"laps":0}]})"));
        for (const char* name : {R"({"car":1,"name":"Anna"})", R"({"car":2,"name":"Ben"})"})
            ASSERT_TRUE(done("driver", name));
        ASSERT_TRUE(board.open(port)) << "no state on the board's live channel";
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(countdown());
    }

    // From the lights out, cars 1, 2 and 3 at laps of 5, 4 and 4.5 s until
    // the session ends (a minute's qualifying ends after its minute).
    void qualifyingLaps() {
        // Car 1 crosses at 0.3, 5.3, 10.3 s and so on, car 2 at 0.6, 4.6, 8.6 s, car 3 at 0.9,
        // 5.4, 9.9 s after the lights. The list runs to 80 s, well past the minute; the first
        // crossing after it is car 1's at 60.3 s.
        const std::int64_t out = clock;
        const std::map<unsigned, std::int64_t> lapOf{{1, 5000}, {2, 4000}, {3, 4500}};
        std::vector<std::pair<std::int64_t, unsigned>> crossings;
        for (const auto& [car, lap] : lapOf)
            for (std::int64_t at = out + 300 * car; at < out + 80000; at += lap)
                crossings.emplace_back(at, car);
        // The crossings were listed car by car, but passAt() sets the clock, so they must be
        // played in order of time. No two fall on the same millisecond, so the car number never
        // decides.
        std::sort(crossings.begin(), crossings.end());
        for (const auto& [at, car] : crossings) {
            ASSERT_NO_FATAL_FAILURE(passAt(car, at));
            // Stops at the crossing that ended the session, so no later laps are driven and
            // `clock` marks the end. If the session did not end, the list runs out and the
            // caller's check of the phase fails.
            if (form->race().phase() == timing::RacePhase::Over)
                break;
        }
    }

    // Ovalis ends and starts again with the session file it kept.
    bool restart(FormEnvironment env) {
        // The old window has to be gone before the session file is read, so that what it leaves
        // behind is complete. Of the settings read, just the programme goes into the new
        // environment. open() then finds a new port and pairs again, so cookie, token and port of
        // the old window are replaced.
        form.reset();
        const session::StartupSettings read = session::readStartupSettings(env.iniFileName);
        EXPECT_TRUE(read.problems.empty());
        env.programme = read.programme;
        return open(env);
    }

    std::vector<std::string> raceLines() { return linesOfText(fileEndingIn("_race.csv")); }
    // The rows begin with the time of writing, which a test can't know, so they are compared by
    // their ends. The size check keeps the subtraction from wrapping round on a row shorter than
    // the ending.
    static bool endsIn(const std::vector<std::string>& lines, const std::string& ending) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.size() >= ending.size() &&
                   line.compare(line.size() - ending.size(), ending.size(), ending) == 0;
        });
    }

    // Shared with the speaker, so that it outlives whichever window speaks into it.
    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    // Lies in the fixture's temporary folder and isn't created here: recordFiles() copes with its
    // absence until the window has written something.
    fs::path records = fs::path(dir.path().toStdString()) / "records";
    quint16 port = 0;
    QByteArray cookie;
    QByteArray token;
    // Milliseconds. It stands still unless a test, countdown() or passAt() moves it, so requests
    // over HTTP take no race time, however long they really last.
    std::int64_t clock = 100000;
};

TEST_F(WindowDirector, ThePageIsNamedBesideTheBoardWithItsCode) {
    ASSERT_TRUE(open(evening(), false));
    const QStringList lines = linesOf(form->MemoDebugOutput);
    const qsizetype board =
        lines.indexOf(QStringLiteral("Anzeigetafel: http://127.0.0.1:%1/").arg(port));
    const qsizetype page =
        lines.indexOf(QStringLiteral("Rennleitung: http://127.0.0.1:%1/rennleitung").arg(port));
    // Needed for the comparison that follows: with the board's line missing, `board` is -1, and a
    // page line at index 0 would pass as the one right after it.
    ASSERT_GE(board, 0);
    EXPECT_EQ(page, board + 1) << lines.join('\n').toStdString();
}

TEST_F(WindowDirector, WithoutTheBoardNothingListens) {
    // Built directly and not through open(), which would give the board a port. The lines are
    // checked without the colon after the name, so any mention of the page at the start of a line
    // fails the test.
    form = std::make_unique<TForm1>(evening());
    for (const QString& line : linesOf(form->MemoDebugOutput))
        EXPECT_FALSE(line.startsWith(QStringLiteral("Rennleitung"))) << line.toStdString();
}

TEST_F(WindowDirector, NamesOfSixCarsGoToTheFieldsAndTheSessionFile) {
    FormEnvironment env = evening();
    {
        // Written before the window exists, so that saving the names meets a file with a foreign
        // section in it. Line ends are spelled out, hence the binary mode.
        std::ofstream ini(env.iniFileName, std::ios::binary);
        ini << "[Keep]\r\nThis=1\r\n";
    }
    ASSERT_TRUE(open(env));
    const char* names[] = {"Anna", "Ben", "Cleo", "Dora", "Emil", "Fritz <b>"};
    for (int car = 1; car <= 6; ++car) {
        const QByteArray body = "{\"car\":" + QByteArray::number(car) + ",\"name\":\"" +
                                QByteArray(names[car - 1]) + "\"}";
        const Reply reply = act("driver", body);
        EXPECT_TRUE(reply.json.value("ok").toBool()) << reply.raw.toStdString();
    }
    // Cars 1 and 2 are checked in their fields on the window, cars 3 to 6 in the session file's
    // section, under Car3 to Car6. Car 6's name holds markup characters, which must come back
    // unchanged.
    EXPECT_EQ(form->ledt1DriverName->text(), "Anna");
    EXPECT_EQ(form->ledt2DriverName->text(), "Ben");
    session::IniFile ini;
    ASSERT_EQ(ini.load(env.iniFileName), session::IniFile::LoadResult::Loaded);
    for (int car = 3; car <= 6; ++car)
        EXPECT_EQ(ini.readString("Drivers", "Car" + std::to_string(car), ""), names[car - 1]);
    EXPECT_EQ(ini.readString("Keep", "This", ""), "1") << "other sections stay";
    EXPECT_EQ(session::readStartupSettings(env.iniFileName).driverNames.of(6), "Fritz <b>");
    const QJsonArray shown = state().value("names").toArray();
    EXPECT_EQ(shown.at(3).toString(), "Dora") << "the page's names begin with car 1";

    // The next passage goes by the new name.
    passAt(3, 101000);
    // The first crossing only starts the clock for car 3; this one completes a lap of 4 s. No
    // programme runs here, so the file has no session kind in its name and is found by ".csv"
    // alone.
    passAt(3, 105000);
    EXPECT_NE(fileEndingIn(".csv").find(",3,Cleo,"), std::string::npos);
    EXPECT_TRUE(said().contains(QStringLiteral("Rennleitung: Name Auto 3: Cleo")))
        << said().join('\n').toStdString();
}

TEST_F(WindowDirector, AStartIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        bool connected;
        bool paused;
        bool running;
        const char* reason;
    };
    const Case cases[] = {
        {"not connected", false, false, false, "Start nicht möglich: keine Verbindung zur Bahn"},
        {"the polls paused by hand", true, true, false,
         "Start nicht möglich: die Bahn ist angehalten (Timer 0/1)"},
        {"a session runs", true, false, true, "es läuft schon Qualifying 1 Minute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a window of its own. The old one goes first, then the drain removes what
        // it had sent, so that the bytes checked at the end of the case belong to this window.
        form.reset();
        track.drain();
        ASSERT_TRUE(open(evening(), c.connected));
        ASSERT_TRUE(act("programme", R"({"sessions":[{"kind":"qualifying","minutes":1,"laps":0}]})")
                        .json.value("ok")
                        .toBool());
        if (c.running) {
            ASSERT_NO_FATAL_FAILURE(start());
        }
        if (c.paused) {
            // The call toggles: one alone would leave the polls running. The second one stops them
            // the way a user would, which is the state the refusal is about.
            form->TimerDisable(); // on
            form->TimerDisable(); // off by hand
        }
        const Reply reply = act("start");
        EXPECT_FALSE(reply.json.value("ok").toBool());
        EXPECT_EQ(reply.json.value("reason").toString(), c.reason);
        EXPECT_TRUE(said().contains(QStringLiteral("Rennleitung: Start abgelehnt: ") + c.reason))
            << said().join('\n').toStdString();
        // Looked at just with a link. In the case of the running session, start() has already
        // drained the bytes of the first, accepted start, so anything found here would come from
        // the refused one.
        if (c.connected) {
            EXPECT_EQ(track.drain(), QByteArray()) << "a refused start sends the unit nothing";
        }
    }
}

// The board shows the evening from the moment it has a programme, and not
// before: the plain board stays as it is.
TEST_F(WindowDirector, TheBoardShowsTheEveningOnceItHasAProgramme) {
    FormEnvironment env = evening();
    ASSERT_TRUE(open(env));
    LiveState board;
    ASSERT_TRUE(board.open(port)) << "no state on the board's live channel";
    // The key itself has to be absent, not just empty, in the first state the board receives. The
    // programme is sent after that, over the same open channel, so the change must reach a board
    // that is already being watched.
    EXPECT_FALSE(board.latest().contains("evening")) << "an evening before the programme";
    ASSERT_TRUE(act("programme", R"({"sessions":[{"kind":"qualifying","minutes":1,"laps":0}]})")
                    .json.value("ok")
                    .toBool());
    EXPECT_TRUE(board.waitFor([](const QJsonObject& state) {
        return state.value("evening").toObject().value("head").toString().startsWith(
            "Lauf 1 von 1 · Qualifying");
    })) << "the board did not show the evening within 5 s: "
        << QJsonDocument(board.latest()).toJson().toStdString();
}

TEST_F(WindowDirector, AQualifyingGivesTheGridOfARaceWithAJumpStartAPenaltyAndAnAbort) {
    FormEnvironment env = evening();
    ASSERT_TRUE(open(env));
    ASSERT_TRUE(act("programme", R"({"sessions":[{"kind":"qualifying","minutes":1,"laps":0},)"
                                 R"({"kind":"race","minutes":0,"laps":3},)"
                                 R"({"kind":"race","minutes":0,"laps":5}]})")
                    .json.value("ok")
                    .toBool());

    // The qualifying: the fastest car first.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(phase(), "countdown");
    ASSERT_NO_FATAL_FAILURE(countdown());
    EXPECT_EQ(phase(), "running");
    ASSERT_NO_FATAL_FAILURE(qualifyingLaps());
    EXPECT_EQ(phase(), "over") << "a minute's qualifying ends after its minute";
    // The best laps are 4 s for car 2, 4.5 s for car 3 and 5 s for car 1, which makes the order 2
    // 3 1 expected in the race file further down.
    const std::string qualifying = fileEndingIn("_qualifying.csv");
    ASSERT_FALSE(qualifying.empty()) << [&] {
        std::string names;
        for (const auto& [name, text] : recordFiles())
            names += name + "\n" + text;
        return names;
    }();
    EXPECT_EQ(
        qualifying.rfind("time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place,qualifying", 0),
        0u);

    // The race, on the qualifying's grid; car 3 crosses under the lights.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(state().value("current").toInt(), 1);
    // 2.5 s after the start the lights are still on, so this crossing is early. countdown() then
    // adds its six seconds on top, more than the lights still need.
    clock += 2500;
    ASSERT_NO_FATAL_FAILURE(passAt(3, clock));
    ASSERT_NO_FATAL_FAILURE(countdown());
    // Sent while the race runs. The page names the penalty "plus5", the race file writes it as
    // "+5s" with the reason behind it.
    const Reply penalty = act("penalty", R"({"car":1,"kind":"plus5","reason":"Abkürzung"})");
    EXPECT_TRUE(penalty.json.value("ok").toBool()) << penalty.raw.toStdString();
    const QJsonArray penalties = state().value("penalties").toArray();
    ASSERT_EQ(penalties.size(), 1);
    EXPECT_EQ(penalties.at(0)["reason"].toString(), "Abkürzung");
    ASSERT_NO_FATAL_FAILURE(passAt(2, clock + 500));
    ASSERT_NO_FATAL_FAILURE(passAt(1, clock + 300));
    EXPECT_TRUE(act("abort").json.value("ok").toBool());
    EXPECT_EQ(phase(), "aborted");

    const std::vector<std::string> race = linesOfText(fileEndingIn("_race.csv"));
    ASSERT_FALSE(race.empty());
    EXPECT_EQ(race.front(), "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place,race");
    // A row has nine columns, the last one for the event. Eight commas before "grid" therefore
    // mean that everything between time and event is empty, while ",3,,,,,,," is a row with just
    // the car filled in. The driver is empty because no names were given.
    const auto has = [&](const std::string& ending) {
        return std::any_of(race.begin(), race.end(), [&](const std::string& line) {
            return line.size() >= ending.size() &&
                   line.compare(line.size() - ending.size(), ending.size(), ending) == 0;
        });
    };
    EXPECT_TRUE(has(",,,,,,,,grid 2 3 1")) << "the qualifying's order";
    EXPECT_TRUE(has(",3,,,,,,,jumpstart"));
    EXPECT_TRUE(has(",1,,,,,,,penalty +5s Abkürzung"));
    // The last eight characters, comma included, so the abort has to be the final row and the
    // whole text of its event column.
    EXPECT_EQ(race.back().substr(race.back().size() - 8), ",aborted");
    for (const char* line : {"Rennleitung: Start Qualifying 1 Minute",
                             "Rennleitung: Start Rennen 3 Runden", "Rennleitung: Abbruch"})
        EXPECT_TRUE(said().contains(QString::fromUtf8(line))) << said().join('\n').toStdString();
}

TEST_F(WindowDirector, ARestartOfTheWindowKeepsWhereTheEveningStands) {
    FormEnvironment env = evening();
    ASSERT_TRUE(open(env));
    ASSERT_TRUE(act("programme", R"({"sessions":[{"kind":"training","minutes":0,"laps":0},)"
                                 R"({"kind":"qualifying","minutes":2,"laps":0},)"
                                 R"({"kind":"race","minutes":0,"laps":5}]})")
                    .json.value("ok")
                    .toBool());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(countdown());
    EXPECT_TRUE(act("abort").json.value("ok").toBool()) << "an open training ends by hand";
    // The training was aborted, and a start would repeat an aborted session. "next" moves on to
    // the qualifying at index 1.
    EXPECT_TRUE(act("next").json.value("ok").toBool());
    ASSERT_NO_FATAL_FAILURE(start());
    form.reset(); // Ovalis ends with the qualifying's lights on

    const session::StartupSettings read = session::readStartupSettings(env.iniFileName);
    EXPECT_TRUE(read.problems.empty());
    env.programme = read.programme;
    ASSERT_TRUE(open(env));
    const QJsonObject now = state();
    EXPECT_EQ(now.value("current").toInt(), 1);
    EXPECT_EQ(now.value("phase").toString(), "aborted")
        << "a session under way when Ovalis ended was broken off";
    EXPECT_EQ(now.value("programme").toArray().size(), 3);
    ASSERT_NO_FATAL_FAILURE(start());
    // The log is the new window's, so this line comes from the start after the restart. It names
    // the qualifying again: a start after an abort repeats the session and doesn't move on to the
    // race.
    EXPECT_TRUE(said().contains(QStringLiteral("Rennleitung: Start Qualifying 2 Minuten")))
        << said().join('\n').toStdString();
}

TEST_F(WindowDirector, AfterARestartTheRaceStartsOnTheQualifyingsGridAndTheEveningKeepsIt) {
    const FormEnvironment env = evening();
    ASSERT_TRUE(open(env));
    ASSERT_NO_FATAL_FAILURE(qualifying());
    ASSERT_TRUE(restart(env));
    LiveState board;
    ASSERT_TRUE(board.open(port)) << "no state on the board's live channel";

    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(state().value("current").toInt(), 1);
    EXPECT_TRUE(said().contains(QStringLiteral("Rennleitung: Start Rennen 3 Runden")))
        << said().join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(countdown());
    EXPECT_TRUE(endsIn(raceLines(), ",,,,,,,,grid 2 3 1"))
        << "the qualifying's order, read back from its file";
    // Round 0 is the first crossing and gives no lap; rounds 1 to 3 give each car three laps of 6
    // s. Car 1 crosses at 0.2, 6.2, 12.2 and 18.2 s, and the last round completes the three laps
    // the race asks for.
    const std::int64_t out = clock;
    for (std::int64_t lap = 0; lap <= 3; ++lap)
        for (unsigned car : {1u, 2u, 3u})
            ASSERT_NO_FATAL_FAILURE(passAt(car, out + 200 * car + 6000 * lap));
    EXPECT_EQ(phase(), "over");
    // Two sessions ended: the evening's table, with the qualifying's 4 s lap
    // as the best of the evening (every lap of the race took 6 s).
    EXPECT_TRUE(board.waitFor([](const QJsonObject& state) {
        // Checked together in one state: three rows, one for each car, and a best of 4.000 with
        // point or comma. The word boundaries keep 14.000 from matching.
        const QJsonObject table = state.value("evening").toObject().value("table").toObject();
        return table.value("rows").toArray().size() == 3 &&
               table.value("best").toString().contains(QRegularExpression("\\b4[.,]000\\b"));
    })) << "the board did not show the evening with its qualifying within 5 s: "
        << QJsonDocument(board.latest()).toJson().toStdString();
}

// An evening across midnight: the qualifying's file is named two minutes
// before midnight (moved there, as the record would have named it then), and the evening's
// beginning is what the session file kept, or nothing, as an older Ovalis
// kept it.
TEST_F(WindowDirector, AfterMidnightTheEveningKeepsTheSessionsOfTheDayBefore) {
    struct Case {
        const char* what;
        int fileDay;       // the qualifying's file, days from today
        const char* since; // Since= as kept; null: none
        bool grid;
    };
    const std::string yesterday =
        QDate::currentDate().addDays(-1).toString(Qt::ISODate).toStdString();
    const std::string tomorrow =
        QDate::currentDate().addDays(1).toString(Qt::ISODate).toStdString();
    // Date and time in the form that begins the file names. Both strings are named variables
    // because the cases below keep just pointers into them.
    const std::string beganYesterday = yesterday + "_23-50-00";
    const std::string beginsTomorrow = tomorrow + "_00-00-00";
    const Case cases[] = {
        {"the evening began before midnight", -1, beganYesterday.c_str(), true},
        {"an evening kept without its beginning reads the day's files", 0, nullptr, true},
        {"so it keeps no session of the day before", -1, nullptr, false},
        {"a file from before the evening began is another evening's", 0, beginsTomorrow.c_str(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window goes before its files, so that nothing writes to them any more. Records and
        // session file are then both removed; otherwise a case would find the qualifying or the
        // beginning of the case before.
        form.reset();
        track.drain();
        fs::remove_all(records);
        const FormEnvironment env = evening();
        fs::remove(env.iniFileName);
        ASSERT_TRUE(open(env));
        ASSERT_NO_FATAL_FAILURE(qualifying());
        form.reset();
        for (const fs::directory_entry& entry : fs::directory_iterator(records)) {
            std::string name = entry.path().filename().string();
            // The first 19 characters are the date and time, such as 2027-01-04_20-10-00; the rest
            // of the name stays. Should the iteration meet the renamed file again, it gets the
            // same name once more and nothing changes.
            if (c.fileDay < 0 && name.find("_qualifying.csv") != std::string::npos)
                fs::rename(entry.path(), records / name.replace(0, 19, yesterday + "_23-58-00"));
        }
        session::IniFile ini;
        ASSERT_EQ(ini.load(env.iniFileName), session::IniFile::LoadResult::Loaded);
        ASSERT_TRUE(ini.hasKey("Programme", "Since")) << "a new evening keeps its beginning";
        // The section is rebuilt without its beginning, then the case's own is added, if it has
        // one. Everything else is kept as the window saved it, so the cases differ only in the
        // beginning and in the file's day.
        timing::IniSection programme;
        for (const auto& [key, value] : ini.readSection("Programme"))
            if (key != "Since")
                programme.emplace_back(key, value);
        if (c.since)
            programme.emplace_back("Since", c.since);
        ASSERT_TRUE(session::saveProgramme(env.iniFileName, programme));
        ASSERT_TRUE(restart(env));
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(countdown());
        // With a beginning of yesterday 23:50 the file of 23:58 belongs to the evening. Without a
        // beginning today's file counts and yesterday's doesn't. With a beginning of tomorrow
        // 00:00 today's file is too early, though it is from the current day.
        EXPECT_EQ(endsIn(raceLines(), ",,,,,,,,grid 2 3 1"), c.grid);
    }
}

// Cars drive on after a session's end and between sessions: those laps
// belong to no session. A session's file ends with its session (its abort
// the last line), and no other file is written for them, so that the
// report of the evening's files classifies each session as the page did;
// what is added to the result after the end still goes into its file.
TEST_F(WindowDirector, PassagesBetweenSessionsGoToNoFile) {
    ASSERT_TRUE(open(evening()));
    ASSERT_NO_FATAL_FAILURE(qualifying());
    // Looks for the time as a whole column, between two commas. The unit's times here are far
    // longer than any lap in milliseconds, so a lap time can't match by chance.
    const auto holds = [](const std::string& text, std::int64_t unitTime) {
        return text.find("," + std::to_string(unitTime) + ",") != std::string::npos;
    };
    const std::int64_t afterEnd = clock + 3000;
    ASSERT_NO_FATAL_FAILURE(passAt(1, afterEnd));
    ASSERT_NO_FATAL_FAILURE(reset()); // "Zeit nullen" before the next start
    // `clock` now stands at the passage after the end, so this is 500 ms later still. The two
    // passages of car 2 from here are 4 s apart and would make a full lap if a session counted
    // them.
    const std::int64_t between = clock + 500;
    ASSERT_NO_FATAL_FAILURE(passAt(2, between));
    ASSERT_NO_FATAL_FAILURE(passAt(2, between + 4000));
    EXPECT_FALSE(holds(fileEndingIn("_qualifying.csv"), afterEnd))
        << "a lap after the session's end";
    EXPECT_FALSE(holds(fileEndingIn("_qualifying.csv"), between));
    // A ghost lap found after the end: taken back in the qualifying's file.
    ASSERT_TRUE(act("strike", R"({"car":2})").json.value("ok").toBool());
    const std::vector<std::string> qualifying = linesOfText(fileEndingIn("_qualifying.csv"));
    ASSERT_FALSE(qualifying.empty());
    // Car 2 with an empty driver column. The strike has to be the very last row, which also shows
    // that the passages driven since the end left nothing behind it.
    EXPECT_NE(qualifying.back().find(",2,,"), std::string::npos) << qualifying.back();
    EXPECT_TRUE(qualifying.back().ends_with(",strike")) << qualifying.back();

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(countdown());
    ASSERT_NO_FATAL_FAILURE(passAt(1, clock + 200));
    ASSERT_NO_FATAL_FAILURE(passAt(2, clock + 300));
    ASSERT_TRUE(act("abort").json.value("ok").toBool());
    const std::int64_t afterAbort = clock + 4000;
    ASSERT_NO_FATAL_FAILURE(passAt(1, afterAbort));
    ASSERT_NO_FATAL_FAILURE(passAt(2, afterAbort + 100));
    const std::vector<std::string> race = raceLines();
    ASSERT_FALSE(race.empty());
    EXPECT_EQ(race.back().substr(race.back().size() - 8), ",aborted")
        << "no passage after the abort";

    std::vector<std::string> raceFiles;
    for (const auto& [name, text] : recordFiles())
        if (name.ends_with(".csv"))
            raceFiles.push_back(name);
    // Other kinds of files in the folder are passed over; the count is for .csv alone. A third one
    // would mean that the passages between or after the sessions had opened a file of their own.
    ASSERT_EQ(raceFiles.size(), 2u) << "the two sessions' files alone";
    for (const std::string& name : raceFiles)
        EXPECT_TRUE(name.ends_with("_qualifying.csv") || name.ends_with("_race.csv")) << name;
}

TEST_F(WindowDirector, AQualifyingUnderWayWhenOvalisEndedGivesNoGridAfterTheRestart) {
    const FormEnvironment env = evening();
    ASSERT_TRUE(open(env));
    ASSERT_TRUE(act("programme", R"({"sessions":[{"kind":"qualifying","minutes":1,"laps":0},)"
                                 R"({"kind":"race","minutes":0,"laps":3}]})")
                    .json.value("ok")
                    .toBool());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(countdown());
    // Each car completes two laps of 4 s, the last crossing at 8.6 s, far within the minute. The
    // file thus holds laps that could give an order, and the missing grid can't be put down to an
    // empty file.
    const std::int64_t out = clock;
    for (std::int64_t lap = 0; lap <= 2; ++lap)
        for (unsigned car : {1u, 2u})
            ASSERT_NO_FATAL_FAILURE(passAt(car, out + 300 * car + 4000 * lap));
    ASSERT_EQ(phase(), "running");
    ASSERT_FALSE(fileEndingIn("_qualifying.csv").empty());
    ASSERT_TRUE(restart(env)); // its file has no end of its own
    EXPECT_EQ(phase(), "aborted");
    // Without this the next start would repeat the broken-off qualifying and no race file would be
    // written.
    EXPECT_TRUE(act("next").json.value("ok").toBool());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(countdown());
    const std::vector<std::string> race = raceLines();
    ASSERT_FALSE(race.empty());
    // Searches for the event in any order of cars, not for one particular grid, so a grid made
    // from the unfinished laps would be found whatever it said.
    EXPECT_FALSE(std::any_of(race.begin(), race.end(), [](const std::string& line) {
        return line.find(",grid ") != std::string::npos;
    })) << "a qualifying broken off gives no grid";
}

TEST_F(WindowDirector, ARaceFileThatCannotBeReadIsNamedOnceAndLeftOut) {
    const FormEnvironment env = evening();
    ASSERT_TRUE(open(env));
    ASSERT_NO_FATAL_FAILURE(qualifying());
    form.reset();
    std::string name;
    for (const fs::directory_entry& entry : fs::directory_iterator(records))
        if (entry.path().filename().string().find("_qualifying.csv") != std::string::npos)
            name = entry.path().filename().string();
    ASSERT_FALSE(name.empty());
    {
        std::ofstream broken(records / name, std::ios::binary | std::ios::trunc);
        broken << "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place,qualifying\r\n"
               << "2027-01-04T20:10:00.000,9,,1,,0,,,\r\n";
    }
    ASSERT_TRUE(restart(env));
    const QStringList lines = linesOf(form->MemoDebugOutput);
    const QString about = QStringLiteral("Rennleitung: ") + QString::fromStdString(name);
    // Exactly one: the file must be reported, and not again each time the files are looked
    // through. The text is compared up to the line number, as the reason follows it.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const QString& line) {
                                return line.startsWith(about +
                                                       QStringLiteral(" nicht gelesen (Zeile 2"));
                            }),
              1)
        << lines.join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(start());
    // Where the evening stands comes from the session file, so a race file that can't be read
    // takes away the grid but not the place in the programme.
    EXPECT_EQ(state().value("current").toInt(), 1) << "the evening goes on";
    ASSERT_NO_FATAL_FAILURE(countdown());
    EXPECT_FALSE(endsIn(raceLines(), ",,,,,,,,grid 2 3 1")) << "no grid from a file not read";
}

// "Runde streichen" on the window: the Frontpanel shows the car without
// its ghost at once, the fastest lap passes to the holder of the best lap
// left (of equal ones, the holder shown keeps it), the next lap is timed from the passage before
// the ghost, and the board's table and chart lose the ghost too.
TEST_F(WindowDirector, AStruckLapLeavesTheFrontpanelAtOnce) {
    LiveState board;
    ASSERT_NO_FATAL_FAILURE(openTraining(board));
    const std::int64_t out = clock;
    // Car 2 laps in 8 s and 7 s; car 1 in 8 s, 7.5 s and a ghost of 1.5 s.
    for (const auto& [car, after] : std::vector<std::pair<unsigned, std::int64_t>>{
             {1, 1000}, {2, 1200}, {1, 9000}, {2, 9200}, {1, 16500}, {2, 16200}, {1, 18000}})
        ASSERT_NO_FATAL_FAILURE(passAt(car, out + after));
    // Reads the fields anew at each call, in this order: laps, last and best lap of car 1, laps
    // and best lap of car 2, then the fastest lap and its holder.
    const auto frontpanel = [&] {
        return QStringList{form->ledt1Laps->text(),          form->ledt1Time->text(),
                           form->ledt1TimeBest->text(),      form->ledt2Laps->text(),
                           form->ledt2TimeBest->text(),      form->lblFastestLap->text(),
                           form->lblFastestLapDriver->text()};
    };
    ASSERT_EQ(frontpanel(),
              (QStringList{"3", "1.5", "1.5", "2", "7", "Schnellste Rundenzeit: 1.5", "von Anna"}));

    const Reply strike = act("strike", R"({"car":1})");
    ASSERT_TRUE(strike.json.value("ok").toBool()) << strike.raw.toStdString();
    EXPECT_EQ(frontpanel(),
              (QStringList{"2", "7.5", "7.5", "2", "7", "Schnellste Rundenzeit: 7", "von Ben"}))
        << "the ghost leaves the fields with the strike, before any passage";
    // Table row and chart must both be right in the same state; the chart holds the laps in
    // milliseconds under the car's number. A state without car 1 counts as not yet there, and the
    // wait goes on.
    EXPECT_TRUE(board.waitFor([](const QJsonObject& state) {
        QList<int> charted;
        for (const QJsonValue lap : state.value("lapTimes")["1"].toArray())
            charted << lap.toInt();
        for (const QJsonValue row : state.value("rows").toArray())
            if (row["car"].toInt() == 1)
                return row["laps"].toInt() == 2 && row["best"].toString() == "7.500" &&
                       charted == QList<int>{8000, 7500};
        return false;
    })) << "the board kept the ghost: "
        << QJsonDocument(board.latest()).toJson().toStdString();

    // 24.0 minus 16.5 s is 7.5 s. Timed from the ghost at 18.0 s it would be 6 s, which would also
    // take the fastest lap from Ben.
    ASSERT_NO_FATAL_FAILURE(passAt(1, out + 24000));
    EXPECT_EQ(frontpanel(),
              (QStringList{"3", "7.5", "7.5", "2", "7", "Schnellste Rundenzeit: 7", "von Ben"}))
        << "the next lap runs from the passage before the ghost";

    // Car 1 equals car 2's 7 s, then a ghost of 1 s: taken back, the two
    // best laps are equal, and the labels keep their holder at 7 s.
    ASSERT_NO_FATAL_FAILURE(passAt(1, out + 31000));
    ASSERT_NO_FATAL_FAILURE(passAt(1, out + 32000));
    ASSERT_EQ(form->lblFastestLap->text(), "Schnellste Rundenzeit: 1");
    // Car 1 is left with 8, 7.5, 7.5 and 7 s, hence four laps. The ghost had already put Anna's
    // name on the label, and with Ben's best at 7 s as well she keeps it.
    ASSERT_TRUE(done("strike", R"({"car":1})"));
    EXPECT_EQ(frontpanel(),
              (QStringList{"4", "7", "7", "2", "7", "Schnellste Rundenzeit: 7", "von Anna"}));

    // With the only best lap of each car taken back, no one holds the fastest.
    for (const char* car : {R"({"car":1})", R"({"car":1})", R"({"car":1})", R"({"car":2})"})
        ASSERT_TRUE(done("strike", car));
    // Three strikes take car 1 from four laps to one, and one strike takes car 2 from two to one.
    // The lap left to each, its first of 8 s, still counts as a lap and as car 1's last time, but
    // not as a best lap, so the best fields and the labels go back to their starting texts.
    EXPECT_EQ(frontpanel(), (QStringList{"1", "8", "9.999", "1", "9.999", "Schnellste Runde...",
                                         "...noch niemand..."}));
}

// A ghost that beat the track record, taken back: its news leaves the
// board at once, and the records across evenings never count it: the next
// evening's top ten is the laps the cars drove.
TEST_F(WindowDirector, AStruckLapLeavesTheRecordsAcrossEvenings) {
    LiveState board;
    ASSERT_NO_FATAL_FAILURE(openTraining(board));
    const std::int64_t out = clock;
    // Car 1 laps in 8 s, 7.5 s and a ghost of 1.5 s; car 2 in 8 s and 7 s.
    for (const auto& [car, after] : std::vector<std::pair<unsigned, std::int64_t>>{
             {1, 1000}, {2, 1200}, {1, 9000}, {2, 9200}, {2, 16200}, {1, 16500}, {1, 18000}})
        ASSERT_NO_FATAL_FAILURE(passAt(car, out + after));
    // No news gives an empty string, whether the key is null or missing, so the same helper serves
    // to wait for the news and for its going.
    const auto news = [](const QJsonObject& state) {
        const QJsonValue n = state.value("records")["news"];
        return n.isObject() ? n["driver"].toString() + ": " + n["text"].toString() : QString();
    };
    EXPECT_TRUE(board.waitFor([&](const QJsonObject& state) {
        return news(state).startsWith(QStringLiteral("Anna: Streckenrekord!"));
    })) << "the ghost's news within 5 s: "
        << news(board.latest()).toStdString();
    ASSERT_TRUE(done("strike", R"({"car":1})"));
    EXPECT_TRUE(board.waitFor([&](const QJsonObject& state) { return news(state).isEmpty(); }))
        << "the ghost's news stayed: " << news(board.latest()).toStdString();
    form.reset(); // the evening ends; its records are written

    // A fresh environment without the programme or the names, but with the same records folder.
    // Whatever the board shows now has been read back from what the first window left.
    ASSERT_TRUE(open(evening()));
    LiveState next;
    ASSERT_TRUE(next.open(port)) << "no state on the board's live channel";
    const auto top = [](const QJsonObject& state) {
        QStringList rows;
        for (const QJsonValue row : state.value("records")["top"].toArray())
            rows << row["driver"].toString() + " " + row["lap"].toString();
        return rows;
    };
    EXPECT_TRUE(next.waitFor([&](const QJsonObject& state) {
        // The whole list is compared: one entry for each driver, with the best lap that still
        // stands. The ghost would show as "Anna 1.500" at the top.
        return top(state) == QStringList{"Ben 7.000", "Anna 7.500"};
    })) << "the next evening's top ten within 5 s: "
        << top(next.latest()).join(", ").toStdString();
}

TEST_F(WindowDirector, ZeitNullenStartsTheRunningSessionAgain) {
    ASSERT_TRUE(open(evening()));
    ASSERT_TRUE(act("programme", R"({"sessions":[{"kind":"race","minutes":0,"laps":2}]})")
                    .json.value("ok")
                    .toBool());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(countdown());
    ASSERT_NO_FATAL_FAILURE(passAt(1, clock + 200));
    ASSERT_NO_FATAL_FAILURE(passAt(1, clock + 4000));
    // Car 1 has crossed twice and so completed one lap of the two; the leader is on lap 2 and the
    // race isn't over when the reset comes.
    EXPECT_EQ(form->race().leaderLap(), 2);
    ASSERT_NO_FATAL_FAILURE(reset());
    EXPECT_EQ(form->race().leaderLap(), 0) << "a new race of the same session";
    // The session runs on at once, without a new countdown, although its laps are gone.
    EXPECT_EQ(phase(), "running");
}

TEST_F(WindowDirector, TheRoomHearsTheStartTheFlagAJumpStartAndTheResult) {
    ASSERT_TRUE(open(speaking()));
    ASSERT_TRUE(act("programme", R"({"sessions":[{"kind":"race","minutes":0,"laps":2}]})")
                    .json.value("ok")
                    .toBool());
    ASSERT_TRUE(act("driver", R"({"car":1,"name":"Anna"})").json.value("ok").toBool());
    ASSERT_TRUE(act("driver", R"({"car":3,"name":"Cleo"})").json.value("ok").toBool());
    // Throws away what was said while the window opened and the programme and names came in, so
    // that the next look begins with the start.
    heard();
    ASSERT_NO_FATAL_FAILURE(start());
    clock += 1000;
    ASSERT_NO_FATAL_FAILURE(tickWith({}));
    EXPECT_EQ(heard(), QStringList{"Achtung"});
    // 1.5 s after the start, with the lights still on. This early crossing also counts as the
    // beginning of Cleo's first lap.
    ASSERT_NO_FATAL_FAILURE(passAt(3, clock + 500));
    EXPECT_EQ(heard(), QStringList{"Frühstart Auto 3"});
    for (int second = 0; second < 5; ++second) {
        clock += 1000;
        ASSERT_NO_FATAL_FAILURE(tickWith({}));
    }
    // Five more ticks take the countdown to 6.5 s. One word for all of them: the seconds between
    // "Achtung" and the lights going out are silent.
    EXPECT_EQ(heard(), QStringList{"los"});
    ASSERT_TRUE(act("yellow", R"({"on":true})").json.value("ok").toBool());
    EXPECT_EQ(heard(), QStringList{"Gelbe Flagge"});
    ASSERT_TRUE(act("yellow", R"({"on":false})").json.value("ok").toBool());
    EXPECT_EQ(heard(), QStringList{"Strecke frei"});
    // Cleo's lap runs from her early crossing, Anna's from her first.
    const std::int64_t out = clock;
    // Anna completes her laps at 4.0 and 8.0 s. Cleo, timed from her early crossing, completes
    // hers at 4.5 and 9.0 s and is second. Were that crossing left out, she would have just one
    // lap by the end.
    ASSERT_NO_FATAL_FAILURE(passAt(1, out + 200));
    ASSERT_NO_FATAL_FAILURE(passAt(1, out + 4000));
    ASSERT_NO_FATAL_FAILURE(passAt(3, out + 4500));
    ASSERT_NO_FATAL_FAILURE(passAt(1, out + 8000));
    ASSERT_NO_FATAL_FAILURE(passAt(3, out + 9000));
    EXPECT_EQ(phase(), "over");
    const QStringList end = heard();
    EXPECT_EQ(end.count(QStringLiteral("Rennen beendet: Erster Anna, Zweiter Cleo")), 1)
        << "the result said once: " << end.join('|').toStdString();
}

TEST_F(WindowDirector, AQualifyingEndsWithItsPoleAndNoWinnerOrPlaces) {
    ASSERT_TRUE(open(speaking()));
    heard();
    ASSERT_NO_FATAL_FAILURE(qualifying());
    const QStringList end = heard();
    // Asks for one line and leaves the name after it open, because this run gives the drivers no
    // names.
    EXPECT_EQ(end.filter(QRegularExpression(QStringLiteral("^Qualifying beendet, Pole: "))).size(),
              1)
        << end.join('|').toStdString();
    // Underneath, a qualifying is a time race; the room must not hear one.
    EXPECT_TRUE(end.filter(QRegularExpression(QStringLiteral("gewinnt|Platz \\d|^Rennen beendet")))
                    .isEmpty())
        << end.join('|').toStdString();
}

TEST_F(WindowDirector, WithoutAProgrammeTheSpeechSaysNoCalls) {
    // The race director's calls alone: the records across evenings, which
    // come with the race record, have their own suite.
    FormEnvironment env = speaking();
    env.recordsAcrossEvenings = false;
    ASSERT_TRUE(open(env));
    heard();
    // Each lap faster than the one before, as a new best of the evening would be.
    std::int64_t at = 101000;
    // Seven rounds, with steps from 4.5 s down to 3.9 s, car 2 always 0.9 s behind car 1. With the
    // step of the last round added, `at` is 130400 when the loop ends.
    for (std::int64_t lap = 4500; lap > 3800; lap -= 100) {
        ASSERT_NO_FATAL_FAILURE(passAt(1, at));
        ASSERT_NO_FATAL_FAILURE(passAt(2, at + 900));
        at += lap;
    }
    // Car 2 stops; car 1 drives on.
    for (const std::int64_t stop = at + 40000; at < stop; at += 4000) {
        ASSERT_NO_FATAL_FAILURE(passAt(1, at));
        clock = at + 2000;
        ASSERT_NO_FATAL_FAILURE(tickWith({}));
    }
    // Lap times may have been spoken; heard() leaves them out. What must be missing is every other
    // utterance, such as a call about a best lap or a stopped car.
    EXPECT_EQ(heard(), QStringList{}) << "a practice as it always was";
}

} // namespace

OVALIS_QT_TEST_MAIN
