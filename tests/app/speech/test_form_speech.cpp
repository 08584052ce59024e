// Spoken lap times through the real window: passages arrive as telegrams on
// a pseudo-terminal behind a stable device name, each tick reads them, and a
// recording speaker behind the speaker seam takes what the window says.
#include "speech/TextToSpeechSpeaker.h"
#include "support/EventLoop.h"
#include "support/FormFixture.h"
#include "support/PluggableAdapter.h"
#include "support/RecordingSpeaker.h"
#include "window/widgets/LabeledEdit.h"

#include <QCoreApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

// Readable texts in the failure messages.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Filters the debug memo down to the speech lines, in order. Tests compare the whole list, so an
// extra or repeated line fails as surely as a missing one.
QStringList speechLinesOf(const QPlainTextEdit* memo) {
    return linesOf(memo).filter(QRegularExpression(QStringLiteral("^Sprachausgabe")));
}

class FormSpeech : public LinkedFormFixture, public PluggableAdapter {
protected:
    FormSpeech() { deliverAfterTick = true; }
    const PseudoTerminal& unit() const override { return *device; }

    void SetUp() override {
        // A fatal assertion inside a helper returns from that helper alone; the wrapper makes
        // SetUp stop here too, before a cable is plugged into a link that was not made.
        ASSERT_NO_FATAL_FAILURE(makeLink(dir.path()));
        ASSERT_NO_FATAL_FAILURE(plugIn());
    }

    // Builds the environment with speech on for the given cars. Tests adjust the returned copy,
    // for instance its onlyBest or speechWaits, before handing it to connect.
    FormEnvironment speaking(std::vector<int> cars = {1, 2}) {
        FormEnvironment env = environment({{"COM7", link->path()}});
        env.speech.enabled = true;
        env.speech.cars = std::move(cars);
        // The lambda captures the fixture, not the recording, so the speaker gets whichever
        // recording is current when the factory runs. That lets a test swap in a fresh Recording
        // for each case.
        env.makeSpeaker = [this]() -> std::unique_ptr<speech::Speaker> {
            ++speakersMade;
            return std::make_unique<RecordingSpeaker>(recording);
        };
        return env;
    }

    // Hides the base fixture's connect and calls it first, because the name fields belong to the
    // form. Cars 1 and 2 get their names through the fields, other cars through driverNames.
    void connect(FormEnvironment env) {
        ASSERT_NO_FATAL_FAILURE(LinkedFormFixture::connect(std::move(env)));
        form->ledt1DriverName->setText(QStringLiteral("Anna"));
        form->ledt2DriverName->setText(QStringLiteral("Ben"));
    }

    // What was said since the last look.
    QStringList heard() {
        // Copying and then clearing makes each call return just the texts added since the previous
        // one, so a call whose result is dropped serves to forget what was said.
        QStringList said = recording->said;
        recording->said.clear();
        return said;
    }

    // Plays the engine's report that a text has ended. Needed where finishAtOnce is off, since the
    // next waiting text is handed over on this signal; a speaker must already have been made.
    void finishSaying() { emit recording->speaker->spoken(); }

    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    // Counts calls of the factory, so a test can tell that no speaker was created from one that
    // was created and kept quiet.
    int speakersMade = 0;
};

TEST_F(FormSpeech, ARaceIsSaidLapByLap) {
    FormEnvironment env = speaking({1, 2, 3});
    env.driverNames[3] = "Cleo";
    // Car 4 has a name but is missing from the announced cars {1, 2, 3}, so its silence comes from
    // that list and not from a missing name.
    env.driverNames[4] = "Dora";
    connect(std::move(env));
    EXPECT_EQ(speechLinesOf(form->MemoDebugOutput), QStringList({"Sprachausgabe: Aufnahme, "
                                                                 "Testsprecher"}));
    struct Step {
        const char* what;
        unsigned car;
        // The unit's clock in milliseconds, signed 32 bits, so a passage after the wrap is a
        // negative number.
        std::int32_t time;
        QStringList said;
        const char* renameCar1 = nullptr; // typed just before the passage
    };
    // The steps build on each other, and each lap runs from the same car's previous passage: 19760
    // - 10000 = 9760 is said as "9,76". A car's first lap never counts as a best. "schnellste
    // Runde" beats every car, "Bestzeit" just the car's own laps: car 1's 7,40 beats its 7,50 but
    // not car 2's 7,39. Across the wrap, -2147482000 - 2147483000 + 2^32 = 2296 ms, rounded to
    // "2,30".
    const Step race[] = {
        {"the first passage starts the clock", 1, 10000, {}},
        {"the first lap: said, but no best lap yet", 1, 19760, {"Anna, 9,76"}},
        {"the first lap that counts", 1, 27260, {"Anna, 7,50, schnellste Runde"}},
        {"a slower lap", 1, 35000, {"Anna, 7,74"}},
        {"car 2 starts its clock", 2, 30000, {}},
        {"car 2's first lap", 2, 38000, {"Ben, 8,00"}},
        {"car 2's best, slower than car 1's", 2, 45600, {"Ben, 7,60, Bestzeit"}},
        {"car 2 takes the fastest lap", 2, 52990, {"Ben, 7,39, schnellste Runde"}},
        {"the name as the field shows it now", 1, 42400, {"Ana B., 7,40, Bestzeit"}, "Ana B."},
        {"car 3 is named in the session file", 3, 1000, {}},
        {"car 3's first lap", 3, 9000, {"Cleo, 8,00"}},
        {"car 4 is not announced", 4, 1000, {}},
        {"car 4's laps are shown nowhere and said by nobody", 4, 6000, {}},
        {"a telegram read twice is no lap", 3, 9000, {}},
        {"the 32-bit clock wraps", 3, 2147483000, {"Cleo, 2147474,00, Bestzeit"}},
        {"a normal lap across the wrap", 3, -2147482000, {"Cleo, 2,30, schnellste Runde"}},
    };
    for (const Step& step : race) {
        SCOPED_TRACE(step.what);
        // The rename comes before the passage, so the lap must be said with the text then in the
        // field, not with the name set at connect.
        if (step.renameCar1)
            form->ledt1DriverName->setText(QString::fromUtf8(step.renameCar1));
        pass(step.car, step.time);
        EXPECT_EQ(heard(), step.said);
    }

    ASSERT_NO_FATAL_FAILURE(reset());
    QCoreApplication::processEvents();
    EXPECT_EQ(heard(), QStringList()) << "a reset says nothing";
    // These laps are slower than the 7,39 from before the reset, yet 9,50 is called the fastest,
    // which shows that the old bests are gone. The typed name stays.
    pass(1, 100000);
    pass(1, 109000);
    pass(1, 118500);
    EXPECT_EQ(heard(), QStringList({"Ana B., 9,00", "Ana B., 9,50, schnellste Runde"}))
        << "best laps start over after the reset";
    // One start for the whole test: the reset kept the running engine.
    EXPECT_EQ(recording->started, 1);
    // The field writes a decimal point and drops the trailing zero, while the spoken form of the
    // same lap is "9,50".
    EXPECT_EQ(form->ledt1TimeBest->text(), "9.5") << "the window shows what it always did";
}

// With eight cars a lap is said about every second: "best" keeps the news.
TEST_F(FormSpeech, AnnounceBestSaysOnlyBestAndFastestLaps) {
    FormEnvironment env = speaking({1, 2, 3});
    // Limits the lap announcements to those that beat an earlier best; the lost link further down
    // is still said.
    env.speech.onlyBest = true;
    connect(std::move(env));
    struct Step {
        const char* what;
        unsigned car;
        std::int32_t time;
        QStringList said;
    };
    // A first best has nothing to beat and stays unsaid, as with car 1's 7,50 and car 2's 7,60.
    // Later 42300 - 35000 = 7300 beats every car, and 61000 - 53500 = 7500 beats car 2's 7,60 but
    // not car 1's 7,30, so it is "Bestzeit".
    const Step race[] = {
        {"the first passage", 1, 10000, {}},
        {"the first lap never counts as a best lap", 1, 19760, {}},
        {"the first best lap beats nothing: no news", 1, 27260, {}},
        {"a slower lap is not said", 1, 35000, {}},
        {"car 2 starts", 2, 30000, {}},
        {"car 2's first lap", 2, 38000, {}},
        {"car 2's first best lap, slower than car 1's: no news", 2, 45600, {}},
        {"car 2 slower again", 2, 53500, {}},
        {"car 1 faster still", 1, 42300, {"Anna, 7,30, schnellste Runde"}},
        {"car 2 beats its own best", 2, 61000, {"Ben, 7,50, Bestzeit"}},
    };
    for (const Step& step : race) {
        SCOPED_TRACE(step.what);
        pass(step.car, step.time);
        EXPECT_EQ(heard(), step.said);
    }
    // The window notices a pulled cable when it next polls, so the tick has to follow the pull.
    pull();
    tick();
    EXPECT_EQ(heard(), QStringList({"Verbindung verloren"})) << "the link's news is always said";
    EXPECT_EQ(form->ledt1Time->text(), "7.3") << "the window shows every lap as before";
}

// A port that answers nothing and polls stopped by hand are said once each.
TEST_F(FormSpeech, SilentPortAndPausedTimingAreSaid) {
    connect(speaking());
    // Runs to nearly three times the silence limit, so an announcement repeated at each multiple
    // of the limit would show up as a second text.
    for (int poll = 1; poll < 3 * timing::TimingWatch::SilentAfter; ++poll)
        tick();
    EXPECT_EQ(heard(), QStringList({"keine Antwort"}));
    device->drain();
    // A car's first passage completes no lap, so anything heard after it could be about the answer
    // alone.
    pass(1, 1000);
    EXPECT_EQ(heard(), QStringList()) << "an answer ends it quietly";
    form->Timer1->start(); // running, as the connect left it, for the button to stop
    form->ButtonSendDebug->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(heard(), QStringList({"Zeitnahme angehalten"}));
    // The same button toggles: the first click stopped the polls, this one starts them again.
    form->ButtonSendDebug->click();
    form->Timer1->stop(); // ticks are driven by hand
    QCoreApplication::processEvents();
    EXPECT_EQ(heard(), QStringList({"Zeitnahme läuft wieder"}));
}

// Polls before a pulled cable do not add to the silence after its replug.
TEST_F(FormSpeech, SilenceIsCountedAfreshWhenTheLinkIsBack) {
    connect(speaking());
    // Stops one tick short of the limit. A count carried over the replug would then reach it
    // within the first polls afterwards, too early for the checks below.
    for (int poll = 1; poll < timing::TimingWatch::SilentAfter; ++poll)
        tick();
    pull();
    tick();
    ASSERT_TRUE(form->isLinkLost());
    ASSERT_NO_FATAL_FAILURE(plugIn());
    tick(); // back, and its first poll
    ASSERT_FALSE(form->isLinkLost());
    // The tick above was poll 1, so this loop ends at poll SilentAfter - 1, and the single tick
    // after the next check is the one that reaches the limit.
    for (int poll = 2; poll < timing::TimingWatch::SilentAfter; ++poll)
        tick();
    EXPECT_EQ(heard(), QStringList({"Verbindung verloren", "wieder verbunden"}));
    tick();
    EXPECT_EQ(heard(), QStringList({"keine Antwort"})) << "the tenth poll since the replug";
}

TEST_F(FormSpeech, ALongNameIsSaidCutShort) {
    connect(speaking());
    // The first letter takes two bytes in UTF-8, so the result tells characters from bytes: a cut
    // at 40 characters leaves 39 letters "a" after it, a cut at 40 bytes would leave 38.
    form->ledt1DriverName->setText(QStringLiteral("\u00c4") + QString(30000, QLatin1Char('a')));
    for (std::int32_t time : {1000, 8000})
        pass(1, time);
    // The name alone is shortened; the lap time still follows it in full.
    EXPECT_EQ(heard(), QStringList({QStringLiteral("\u00c4") + QString(39, QLatin1Char('a')) +
                                    QStringLiteral(", 7,00")}));
}

// A locale name Qt does not know would be the C locale, for which an engine
// may have a voice of any language: such a name is no locale at all.
TEST(SpeechLocale, OnlyLanguagesQtKnowsAreLocales) {
    struct Case {
        const char* what;
        const char* name;
        bool named;
        // Compared just for rows with a named locale; in the others it is a filler.
        QLocale::Language language;
    };
    const Case cases[] = {
        {"the default", "de_DE", true, QLocale::German},
        {"a language alone", "en", true, QLocale::English},
        {"with a hyphen", "pt-BR", true, QLocale::Portuguese},
        {"an unknown language", "xx_YY", false, QLocale::C},
        {"the C locale by name", "C", false, QLocale::C},
        {"empty", "", false, QLocale::C},
    };
    for (const Case& c : cases) {
        const std::optional<QLocale> locale = speech::namedLocale(c.name);
        EXPECT_EQ(locale.has_value(), c.named) << c.what;
        // EXPECT_EQ does not end the pass through the loop, so the optional is tested before it is
        // dereferenced.
        if (locale) {
            EXPECT_EQ(locale->language(), c.language) << c.what;
        }
    }
}

TEST_F(FormSpeech, OffCreatesNoSpeakerAndSaysNothing) {
    FormEnvironment env = speaking();
    env.speech.enabled = false;
    connect(std::move(env));
    // Three passages are needed for a best time: the first starts the clock, the first lap does
    // not count, and 15000 - 8000 gives the 7 in the field.
    for (std::int32_t time : {1000, 8000, 15000})
        pass(1, time);
    EXPECT_EQ(speakersMade, 0);
    EXPECT_EQ(form->ledt1TimeBest->text(), "7");
    EXPECT_EQ(speechLinesOf(form->MemoDebugOutput), QStringList());
}

TEST_F(FormSpeech, NoEngineIsOneLineAndTheRaceGoesOn) {
    // Set before connect, so that the reason is in place when the engine is started; it reappears
    // word for word in the brackets of the memo line.
    recording->unavailable = QStringLiteral("keine Stimme für de_DE");
    connect(speaking());
    for (std::int32_t time : {1000, 8000, 15000})
        pass(1, time);
    EXPECT_EQ(speechLinesOf(form->MemoDebugOutput),
              QStringList({"Sprachausgabe: nicht verfügbar (keine Stimme für de_DE)"}));
    EXPECT_EQ(heard(), QStringList());
    EXPECT_EQ(form->ledt1TimeBest->text(), "7");
}

TEST_F(FormSpeech, AnEngineFailingMidEveningIsOneLineAndThenSilence) {
    connect(speaking());
    for (std::int32_t time : {1000, 8000})
        pass(1, time);
    EXPECT_EQ(heard(), QStringList({"Anna, 7,00"}));
    emit recording->speaker->failed(QStringLiteral("Sprachdienst beendet"));
    // A second report of the same failure must not add a second line.
    emit recording->speaker->failed(QStringLiteral("Sprachdienst beendet"));
    QCoreApplication::processEvents();
    for (std::int32_t time : {15000, 22000})
        pass(1, time);
    EXPECT_EQ(heard(), QStringList());
    EXPECT_EQ(speechLinesOf(form->MemoDebugOutput),
              QStringList({"Sprachausgabe: Aufnahme, Testsprecher",
                           "Sprachausgabe: ausgefallen (Sprachdienst beendet)"}));
    // Four passages make three laps, two of them driven after the failure, so the count went on
    // without the voice.
    EXPECT_EQ(form->ledt1Laps->text(), "3");
}

// The engine's answers are awaited only while they are due: an engine that
// answered is not taken for stuck however long the race stays quiet, and
// one that takes the seconds a lap's words take is not stuck either.
TEST_F(FormSpeech, AnEngineThatAnswersIsNeverTakenForStuck) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        speech::AnswerWaits waits;
        std::chrono::milliseconds answerAfter; // how long each text takes
        std::chrono::milliseconds quietAfter;  // the race's pause after it
    };
    // In the first case the quiet 600 ms are four times the 150 ms wait, so a wait left running
    // after the answer would expire and write a failure line. The second keeps the default waits,
    // which must outlast a text of 1.5 s.
    const Case cases[] = {
        {"a quiet race after an answered text", {60s, 150ms}, 0ms, 600ms},
        {"the words of a lap, as long as a slow engine takes", {}, 1500ms, 0ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaced before connect, as the factory takes the recording that is current when it
        // runs.
        recording = std::make_shared<Recording>();
        recording->finishAtOnce = c.answerAfter == 0ms;
        FormEnvironment env = speaking();
        env.speechWaits = c.waits;
        connect(std::move(env));
        pass(1, 1000);
        pass(1, 8000);
        EXPECT_EQ(heard(), QStringList({"Anna, 7,00"}));
        if (c.answerAfter > 0ms) {
            runEventLoop(c.answerAfter);
            finishSaying();
        }
        runEventLoop(c.quietAfter);
        // The lap of 14500 - 8000 = 6500 ms being said proves that the engine is still in use
        // after the pause.
        pass(1, 14500);
        EXPECT_EQ(heard(), QStringList({"Anna, 6,50, schnellste Runde"}));
        EXPECT_EQ(speechLinesOf(form->MemoDebugOutput),
                  QStringList({"Sprachausgabe: Aufnahme, Testsprecher"}));
        // Takes the window down before the next case replaces the recording and connects anew.
        form.reset();
    }
}

// An engine that never answers is one line, then silence, and the race
// goes on.
TEST_F(FormSpeech, AnEngineThatNeverAnswersIsOneLineThenSilence) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        bool answersStart;
        QString line;
    };
    const Case cases[] = {
        {"no answer to the start", false,
         QStringLiteral("Sprachausgabe: nicht verfügbar (keine Antwort)")},
        {"no answer to a text", true, QStringLiteral("Sprachausgabe: ausgefallen (keine Antwort)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recording = std::make_shared<Recording>();
        recording->finishAtOnce = false;
        recording->answersStart = c.answersStart;
        FormEnvironment env = speaking();
        // Both waits are short, so whichever answer is missing is given up on quickly.
        env.speechWaits = {100ms, 100ms};
        connect(std::move(env));
        pass(1, 1000);
        pass(1, 8000);
        // Waits run out only while the event loop runs, so the test spins it until the line
        // appears; 5 s is the upper bound, not the expected time.
        ASSERT_TRUE(runEventLoopUntil(
            [&] { return speechLinesOf(form->MemoDebugOutput).contains(c.line); }, 5000))
            << "waited 5 s for the line: " << c.line.toStdString();
        // Drops what was handed over before the engine was given up, such as the first lap, so the
        // check below sees later texts alone.
        heard();
        pass(1, 15000);
        // Three times the wait, enough for a late text or a second failure line to appear.
        runEventLoop(300ms);
        EXPECT_EQ(heard(), QStringList()) << "silence after the line";
        EXPECT_EQ(speechLinesOf(form->MemoDebugOutput).count(c.line), 1);
        EXPECT_EQ(form->ledt1Laps->text(), "2");
        form.reset();
    }
}

TEST_F(FormSpeech, WhileSpeakingEachCarKeepsItsLatestLapAndTheLinkGoesFirst) {
    // Keeps each text "being spoken" until finishSaying, which makes the waiting order visible.
    recording->finishAtOnce = false;
    connect(speaking());
    pass(1, 1000);
    pass(2, 1000);
    pass(1, 8000);
    EXPECT_EQ(heard(), QStringList({"Anna, 7,00"})) << "said at once, and still speaking";
    pass(2, 9000);
    // 7,10 waits behind Ben's 8,00, then 22000 - 15100 = 6900 takes its place: one waiting lap per
    // car, the newest.
    pass(1, 15100);
    pass(1, 22000); // replaces the waiting 7,10
    pull();
    tick();
    ASSERT_TRUE(form->isLinkLost());
    EXPECT_EQ(heard(), QStringList()) << "nothing handed over while the engine speaks";
    // The lost link was the last to arrive but goes first; the laps follow, with Ben's, which
    // began waiting before any of Anna's. Each finished text releases exactly one more.
    const QStringList order[] = {
        {"Verbindung verloren"}, {"Ben, 8,00"}, {"Anna, 6,90, schnellste Runde"}};
    for (const QStringList& next : order) {
        finishSaying();
        EXPECT_EQ(heard(), next);
    }
    finishSaying();
    EXPECT_EQ(heard(), QStringList()) << "nothing left";

    ASSERT_NO_FATAL_FAILURE(plugIn());
    tick();
    ASSERT_FALSE(form->isLinkLost());
    // Nothing is being spoken by now, so this text is handed over at once, without a finishSaying.
    EXPECT_EQ(heard(), QStringList({"wieder verbunden"}));
}

} // namespace

OVALIS_QT_TEST_MAIN
