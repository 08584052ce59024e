// A race record on a real folder with time driven by hand: fixed wall
// clock (the suites run in UTC), a steady clock that moves only when the
// test says so, and the scheduled call made when its time has come. The car
// table is the real one, so each line carries what the window would record.
#pragma once

#include "record/RaceRecord.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using record::RaceRecord;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;

// 2026-12-15 20:04:31 UTC.
inline const system_clock::time_point RaceStart = system_clock::from_time_t(1797365071);

inline const std::string Header = "time,car,driver,unit_ms,lap_ms,laps,best_lap_ms\r\n";

inline std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void setUtc() {
#if defined(_WIN32)
    ::_putenv_s("TZ", "UTC");
    ::_tzset();
#else
    ::setenv("TZ", "UTC", 1);
    ::tzset();
#endif
}

class RaceRecordFixture : public testing::Test {
protected:
    RaceRecordFixture() { cars.reset(); }

    std::unique_ptr<RaceRecord> makeRecord(const fs::path& folder) {
        RaceRecord::Surroundings surroundings;
        surroundings.schedule = [this](milliseconds delay) { wakeAt = steadyNow + delay; };
        surroundings.wallClock = [this] { return now; };
        surroundings.steadyClock = [this] { return steadyNow; };
        return std::make_unique<RaceRecord>(
            folder, [this](const std::string& reason) { reports.push_back(reason); },
            std::move(surroundings));
    }

    // What the window's reset does: the table cleared, a new race.
    void newRace(RaceRecord& record) {
        cars.reset();
        record.startRace();
    }

    // Moves the steady clock on, making the scheduled call when it is due,
    // as the window's event loop would.
    void advance(RaceRecord& record, milliseconds by) {
        const steady_clock::time_point until = steadyNow + by;
        while (wakeAt && *wakeAt <= until) {
            steadyNow = std::max(steadyNow, *wakeAt);
            wakeAt.reset();
            record.retry();
        }
        steadyNow = until;
    }

    // A passage of the car as the poll cycle records it: stored, counted,
    // evaluated, recorded; 400 ms of wall clock go by.
    void pass(RaceRecord& record, int car, std::int32_t unitTime,
              const std::string& driver = "Ann") {
        timing::TCars& entry = cars[car];
        entry.PassTime = unitTime;
        ++entry.LapCount;
        const std::int32_t lap = timing::evaluateLap(entry);
        record.passage(car, entry, lap, driver);
        now += milliseconds(400);
    }

    // The lines n passages of car 1 give, 8000 ms apart, as passMany() makes
    // them in a race that began with the first of them.
    static std::string expectedLines(int count, int firstIndex = 0) {
        std::string lines;
        for (int i = firstIndex; i < firstIndex + count; ++i) {
            timing::RecordedPassage p;
            const std::time_t seconds = system_clock::to_time_t(RaceStart) + (400 * i) / 1000;
            std::tm tm{};
#if defined(_WIN32)
            ::gmtime_s(&tm, &seconds);
#else
            ::gmtime_r(&seconds, &tm);
#endif
            p.wallClock = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,      tm.tm_hour,
                           tm.tm_min,         tm.tm_sec,     (400 * i) % 1000};
            p.car = 1;
            p.driver = "Ann";
            p.unitTime = 1000 + 8000 * i;
            if (i > 0)
                p.lap = 8000;
            if (i > 1)
                p.bestLap = 8000;
            p.lapCount = i;
            lines += timing::recordLine(p);
        }
        return lines;
    }
    void passMany(RaceRecord& record, int count, int firstIndex = 0) {
        for (int i = firstIndex; i < firstIndex + count; ++i)
            pass(record, 1, 1000 + 8000 * i);
    }

    TempFolder temp;
    system_clock::time_point now = RaceStart;
    steady_clock::time_point steadyNow = steady_clock::time_point() + std::chrono::hours(1);
    std::optional<steady_clock::time_point> wakeAt;
    timing::CarTable cars;
    std::vector<std::string> reports;
};
