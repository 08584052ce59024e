// The record's thread as the window drives it, on a real folder: a race
// broken off ends its file with the line that says so, after every passage
// handed over before it, and what comes after the break until the next race
// is not recorded.
#include "record/RecordThread.h"
#include "support/TempFolder.h"
#include "window/widgets/LogPane.h"

#include "timing/race_record_line.h"
#include "timing/run_events.h"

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

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
