// The records across evenings in the real window: "[Record] Folder=" keeps
// them beside the race files, and nothing else does; a database the window
// cannot use is one status line while the evening goes on with the race
// files; and over two evenings in one folder the second is judged against
// the first: the speech says a driver's best of every evening and the
// track record, and the page shows them with the old figure, and the
// track's top ten between sessions.
#include "HistoryFixture.h"
#include "history/HistoryDatabase.h"
#include "support/FormFixture.h"
#include "support/FreePort.h"
#include "support/LiveState.h"
#include "support/RecordingSpeaker.h"
#include "timing/records.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"

#include <QJsonArray>
#include <QPlainTextEdit>

using history::DatabaseFileName;

namespace {

QStringList recordsLinesOf(const QPlainTextEdit* memo) {
    return linesOf(memo).filter(QStringLiteral("Rekorde: "));
}

bool anyFileNamed(const fs::path& folder, const std::string& name) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename() == name)
            return true;
    return false;
}

std::vector<std::string> raceFilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const std::string& name : filesOf(folder))
        if (name.ends_with(".csv"))
            names.push_back(name);
    return names;
}

class FormHistory : public TrackFormFixture {
protected:
    FormHistory() { deliverAfterTick = true; }

    fs::path races() const { return fs::path(dir.path().toStdString()) / "races"; }

    FormEnvironment evening(bool records = true) {
        FormEnvironment env = onTrack();
        if (records)
            env.recordFolder = races().string();
        env.recordTrack = "Keller-Oval";
        return env;
    }

    void connectAs(FormEnvironment env) {
        ASSERT_NO_FATAL_FAILURE(connect(std::move(env)));
        form->ledt1DriverName->setText(QStringLiteral("Anna"));
        form->ledt2DriverName->setText(QStringLiteral("Ben"));
    }

    // The window closes as the user closes it: the session ends and what
    // waits is written.
    void closeWindow() {
        form->close();
        form.reset();
    }
};

TEST_F(FormHistory, TheRecordsAreKeptOnlyWithTheRaceRecord) {
    struct Case {
        const char* what;
        bool records;
    };
    for (const Case c : {Case{"no [Record]", false}, Case{"[Record] Folder= set", true}}) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(connectAs(evening(c.records)));
        for (const std::int32_t time : {1000, 9000, 17000})
            pass(1, time);
        pass(2, 1500);
        const QStringList lines = recordsLinesOf(form->MemoDebugOutput);
        EXPECT_EQ(lines, QStringList()) << "nothing to say while it works";
        closeWindow();
        if (!c.records) {
            EXPECT_FALSE(anyFileNamed(dir.path().toStdString(), DatabaseFileName))
                << "the ordinary case makes no database";
            EXPECT_FALSE(fs::exists(races()));
            continue;
        }
        FileLook look(races() / DatabaseFileName);
        ASSERT_TRUE(look.opened());
        EXPECT_EQ(look.column(QStringLiteral(
                      "SELECT t.name || ' ' || d.name || ' ' || lap_number || ' ' || "
                      "ifnull(lap_ms, '-') FROM laps JOIN drivers d ON d.id = laps.driver "
                      "JOIN tracks t ON t.id = laps.track ORDER BY laps.id")),
                  (std::vector<std::string>{"Keller-Oval Anna 0 -", "Keller-Oval Anna 1 8000",
                                            "Keller-Oval Anna 2 8000", "Keller-Oval Ben 0 -"}));
        EXPECT_EQ(look.value(QStringLiteral("SELECT count(*) FROM sessions WHERE ended IS NOT "
                                            "NULL")),
                  "1")
            << "the close ends the session";
        EXPECT_EQ(raceFilesIn(races()).size(), 1u) << "the race file beside it";
    }
}

// A database the window cannot use: one line, and the race file still has
// every passage.
TEST_F(FormHistory, ADatabaseThatCannotBeUsedIsOneLineAndTheEveningGoesOn) {
    const std::string file = (races() / DatabaseFileName).string();
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string line; // how the status line begins
        std::string part; // and what it says
    };
    // The other Ovalis, in the same folder.
    auto first = std::make_unique<history::HistoryDatabase>();
    std::vector<std::string> firstLines;
    const Case cases[] = {
        {"a second Ovalis on the same folder",
         [&] { ASSERT_TRUE(first->open(races(), "Keller-Oval", firstLines)); },
         "Rekorde: " + file + " wird schon von einem anderen Ovalis benutzt",
         "; es gilt nur das Rennprotokoll"},
        {"a file that is no database",
         [&] {
             first.reset();
             fs::remove_all(races());
             fs::create_directories(races());
             writeBytes(file, "not a database at all\n");
         },
         "Rekorde: " + file + " ", "beiseitegelegt als " + file + ".beiseite-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.prepare());
        ASSERT_NO_FATAL_FAILURE(connectAs(evening()));
        ASSERT_TRUE(eventsUntil([&] { return !recordsLinesOf(form->MemoDebugOutput).isEmpty(); }))
            << "no records line within 10 s";
        for (const std::int32_t time : {1000, 9000, 17000})
            pass(1, time);
        EXPECT_EQ(form->ledt1TimeBest->text(), "8") << "the timing goes on";
        ASSERT_TRUE(form->recordCaughtUp(std::chrono::seconds(5)));
        const QStringList lines = recordsLinesOf(form->MemoDebugOutput);
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith(QString::fromStdString(c.line))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QString::fromStdString(c.part))) << lines[0].toStdString();
        closeWindow();
        const std::vector<std::string> csv = raceFilesIn(races());
        ASSERT_EQ(csv.size(), 1u) << joined(filesOf(races()));
        const std::string text = readBytes((races() / csv[0]).string());
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << "header and three passages\n"
                                                                 << text;
    }
}

class FormHistoryEvenings : public FormHistory {
protected:
    FormEnvironment speakingOnTheBoard(quint16 port) {
        FormEnvironment env = evening();
        env.decimalSeparator = ",";
        env.speech.enabled = true;
        env.speech.cars = {1, 2};
        env.makeSpeaker = [this]() -> std::unique_ptr<speech::Speaker> {
            return std::make_unique<RecordingSpeaker>(recording);
        };
        env.scoreboard = {port, "127.0.0.1", ""};
        env.raceClock = [this] { return raceNow; };
        return env;
    }

    // The window of an evening with speech and the page on a free port.
    quint16 openEvening() {
        quint16 port = 0;
        port = listenOnAFreePort([&](quint16 candidate) {
            form = std::make_unique<TForm1>(speakingOnTheBoard(candidate));
            return linesOf(form->MemoDebugOutput)
                .contains(QStringLiteral("Anzeigetafel: http://127.0.0.1:%1/").arg(candidate));
        });
        return port;
    }

    QStringList heard() {
        QStringList said = recording->said;
        recording->said.clear();
        return said;
    }

    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    std::int64_t raceNow = 1000000; // the race's clock, ms: moved by the test
};

QString topText(const QJsonObject& state) {
    QStringList rows;
    for (const QJsonValue row : state[QStringLiteral("records")][QStringLiteral("top")].toArray())
        rows << row[QStringLiteral("driver")].toString() + " " +
                    row[QStringLiteral("lap")].toString() + " " +
                    row[QStringLiteral("date")].toString();
    return rows.join(QStringLiteral(", "));
}

QString newsText(const QJsonObject& state) {
    const QJsonValue news = state[QStringLiteral("records")][QStringLiteral("news")];
    return news.isObject() ? news[QStringLiteral("driver")].toString() + ": " +
                                 news[QStringLiteral("text")].toString()
                           : QString();
}

TEST_F(FormHistoryEvenings, TheSecondEveningIsJudgedAgainstTheFirstOnTheBoardAndInSpeech) {
    // The first evening sets the figures: Ben's 7,500 first, then Anna's
    // 8,000, which beats nothing.
    ASSERT_NE(openEvening(), 0) << "no free port for the page";
    ASSERT_NO_FATAL_FAILURE(connectForm());
    form->ledt1DriverName->setText(QStringLiteral("Anna"));
    form->ledt2DriverName->setText(QStringLiteral("Ben"));
    for (const auto& [car, time] : std::vector<std::pair<unsigned, std::int32_t>>{
             {1, 1000}, {2, 1100}, {2, 8600}, {1, 9000}, {2, 16100}, {1, 17000}})
        pass(car, time);
    const QStringList first = heard();
    EXPECT_TRUE(first.filter(QString::fromUtf8(timing::PersonalBestWords)).isEmpty())
        << "the first laps on a track beat nothing: " << first.join('|').toStdString();
    EXPECT_TRUE(first.filter(QString::fromUtf8(timing::TrackRecordWords)).isEmpty());
    closeWindow();
    std::string evening;
    {
        FileLook look(races() / DatabaseFileName);
        evening = look.value(QStringLiteral("SELECT evening FROM sessions"));
    }
    const std::optional<timing::Date> date = timing::dateOfIso(evening);
    ASSERT_TRUE(date) << evening;
    const QString when = QString::fromStdString(timing::germanDate(*date));

    // The second evening: the top ten before the first lap.
    const quint16 port = openEvening();
    ASSERT_NE(port, 0) << "no free port for the page";
    LiveState live;
    ASSERT_TRUE(live.open(port)) << "no state within 5 s";
    const QString top = QStringLiteral("Ben 7,500 %1, Anna 8,000 %1").arg(when);
    EXPECT_TRUE(live.waitFor([&](const QJsonObject& state) { return topText(state) == top; }))
        << "the top ten of the evening before within 5 s: " << topText(live.latest()).toStdString();
    ASSERT_NO_FATAL_FAILURE(connectForm());
    form->ledt1DriverName->setText(QStringLiteral("Anna"));
    form->ledt2DriverName->setText(QStringLiteral("Ben"));
    pass(1, 1000);
    EXPECT_TRUE(live.waitFor([&](const QJsonObject& state) { return topText(state) == top; }))
        << "still between sessions before the first lap";

    struct Step {
        const char* what;
        std::int32_t time;
        const char* words; // the record's words said, or none
        QString board;     // the news on the board after the lap
    };
    const Step steps[] = {
        {"slower than her best of last time", 9500, nullptr, QString()},
        {"faster than her 8,000", 17400, timing::PersonalBestWords,
         QStringLiteral("Anna: persönliche Bestzeit, bisher 8,000 (%1)").arg(when)},
        {"faster than Ben's track record", 24800, timing::TrackRecordWords,
         QStringLiteral("Anna: Streckenrekord! bisher 7,500 (Ben, %1)").arg(when)},
        {"equal to her new record: no news, the last stays a while", 32200, nullptr,
         QStringLiteral("Anna: Streckenrekord! bisher 7,500 (Ben, %1)").arg(when)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        pass(1, step.time);
        const QStringList said = heard();
        for (const char* words : {timing::PersonalBestWords, timing::TrackRecordWords})
            EXPECT_EQ(said.count(QStringLiteral("Anna, ") + QString::fromUtf8(words)),
                      step.words && std::string(step.words) == words ? 1 : 0)
                << words << " in " << said.join('|').toStdString();
        EXPECT_TRUE(live.waitFor([&](const QJsonObject& state) {
            return newsText(state) == step.board && topText(state).isEmpty() &&
                   state[QStringLiteral("version")].toInt() > 0;
        })) << "within 5 s: "
            << newsText(live.latest()).toStdString() << " / top "
            << topText(live.latest()).toStdString();
    }
    // The news stays ten seconds on the race's clock, then goes.
    const QString record = steps[2].board;
    struct Later {
        std::int64_t after; // ms since the record's lap
        QString board;
        const char* name; // car 2's name typed: the page pushes a state
    };
    const std::int64_t lapAt = raceNow;
    for (const Later& later : {Later{9999, record, "Ben B."}, Later{10000, QString(), "Ben"}}) {
        SCOPED_TRACE(later.after);
        raceNow = lapAt + later.after;
        form->ledt2DriverName->setText(QString::fromUtf8(later.name));
        EXPECT_TRUE(live.waitFor([&](const QJsonObject& state) {
            return newsText(state) == later.board &&
                   state[QStringLiteral("rows")].toArray().size() >= 1;
        })) << "within 5 s: "
            << newsText(live.latest()).toStdString();
    }
    closeWindow();
    FileLook look(races() / DatabaseFileName);
    EXPECT_EQ(look.value(QStringLiteral("SELECT min(lap_ms) FROM laps")), "7400");
}

} // namespace

OVALIS_QT_TEST_MAIN
