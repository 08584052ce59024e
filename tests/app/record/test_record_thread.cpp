// The record's thread as the window drives it, on a real folder: a race
// broken off ends its file with the line that says so, after every passage
// handed over before it, and what comes after the break until the next race
// is not recorded; so for a session of an evening after its end.
#include "record/RecordThread.h"
#include "support/TempFolder.h"
#include "window/widgets/LogPane.h"

#include "timing/race_record_line.h"
#include "timing/run_events.h"
#include "timing/session_record.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

// A passage as the poll cycle hands it to its views.
timing::LapEvent passed(int car, std::int32_t unitTime, std::int32_t laps, std::int32_t lap,
                        const std::string& driver) {
    timing::LapEvent passage;
    passage.car = car;
    passage.unitTime = unitTime;
    passage.counted = true;
    passage.lapCount = laps;
    passage.lap = lap;
    passage.driver = driver;
    return passage;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(RecordThread, ARaceBrokenOffEndsWithTheLineThatSaysSo) {
    TempFolder temp;
    const fs::path folder = temp.path() / "races";
    LogPane log;
    {
        RecordThread record(folder.string(), log);
        record.withPlaces();
        record.startRace();
        record.lap(passed(1, 1000, 0, 0, "Ann"));
        record.lap(passed(1, 9000, 1, 8000, "Ann"));
        record.abort();
        record.lap(passed(1, 17000, 2, 8000, "Ann")); // after the break
        ASSERT_TRUE(record.caughtUp(std::chrono::seconds(5)))
            << "the record did not catch up within 5 s";
        const std::vector<fs::path> files = filesIn(folder);
        ASSERT_EQ(files.size(), 1u);
        const std::string text = readBytes(files[0].string());
        static const std::regex shape("time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place\r\n"
                                      "[-0-9T:.]{23},1,Ann,1000,,0,,\r\n"
                                      "[-0-9T:.]{23},1,Ann,9000,8000,1,,\r\n"
                                      "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-"
                                      "9]{3},,,,,,,abgebrochen\r\n");
        EXPECT_TRUE(std::regex_match(text, shape)) << text;

        record.startRace();
        record.lap(passed(2, 30000, 0, 0, "Bea"));
        record.finish();
        EXPECT_EQ(filesIn(folder).size(), 2u) << "the next race has a file of its own";
        EXPECT_EQ(readBytes(files[0].string()), text) << "the broken race's file stays as it was";
    }
    EXPECT_EQ(log.toPlainText(), QString()) << "nothing went wrong";
}

// An evening of sessions: the session's file takes the passages while it
// is under way, and after its abort only what is added to its result; the
// passages between sessions, and a reset then, start no file of their own.
TEST(RecordThread, ASessionsFileTakesNoPassageAfterItsEndAndNoneStartsBetweenSessions) {
    TempFolder temp;
    const fs::path folder = temp.path() / "races";
    LogPane log;
    const auto outside = [](timing::LapEvent passage) {
        passage.outsideSession = true;
        return passage;
    };
    timing::ResetEvent between;
    between.outsideSession = true;
    timing::SessionMark penalty = timing::SessionMark::of(timing::SessionMark::Kind::Penalty, 1);
    penalty.penalty = {1, timing::PenaltyKind::FiveSeconds, "Abkürzung"};
    {
        RecordThread record(folder.string(), log);
        record.withPlaces();
        record.reset(between); // the connect's, before the first start
        record.lap(outside(passed(1, 500, 0, 0, "Ann")));
        timing::ResetEvent begins;
        begins.session = timing::SessionKind::Race;
        record.reset(begins);
        record.lap(passed(1, 1000, 0, 0, "Ann"));
        record.lap(passed(1, 9000, 1, 8000, "Ann"));
        record.marks({timing::SessionMark::of(timing::SessionMark::Kind::Aborted)});
        record.lap(outside(passed(1, 17000, 2, 8000, "Ann")));
        record.reset(between); // "Zeit nullen" between sessions
        record.lap(outside(passed(2, 800, 0, 0, "Bea")));
        record.lap(outside(passed(2, 9800, 1, 9000, "Bea")));
        record.marks({penalty}); // after the end, into its result
        ASSERT_TRUE(record.caughtUp(std::chrono::seconds(5)))
            << "the record did not catch up within 5 s";
        const std::vector<fs::path> files = filesIn(folder);
        ASSERT_EQ(files.size(), 1u) << "the session's file alone";
        EXPECT_EQ(files[0].filename().string().substr(19), "_race.csv");
        static const std::regex shape(
            "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms,place,race\r\n"
            "[-0-9T:.]{23},1,Ann,1000,,0,,,\r\n"
            "[-0-9T:.]{23},1,Ann,9000,8000,1,,,\r\n"
            "[-0-9T:.]{23},,,,,,,,aborted\r\n"
            "[-0-9T:.]{23},1,,,,,,,penalty \\+5s Abkürzung\r\n");
        const std::string text = readBytes(files[0].string());
        EXPECT_TRUE(std::regex_match(text, shape)) << text;

        timing::ResetEvent next;
        next.session = timing::SessionKind::Qualifying;
        record.reset(next);
        record.lap(passed(2, 30000, 0, 0, "Bea"));
        record.finish();
        EXPECT_EQ(filesIn(folder).size(), 2u) << "the next session has a file of its own";
        EXPECT_EQ(readBytes(files[0].string()), text) << "the ended session's file stays";
    }
    EXPECT_EQ(log.toPlainText(), QString()) << "nothing went wrong";
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
