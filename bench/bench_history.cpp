// The records database's costs: the records query (every driver's best on
// the track, what the view reads at start) against files of 10^4, 10^5 and
// 10^6 laps, and the import of a race file of 10^3, 10^4 and 10^5 passages:
// its time and the file's growth per passage.
//
//   bench_history [folder]     default: a temporary folder
//
// Prints one line per figure: key value.
#include "history/HistoryDatabase.h"
#include "history/HistoryQueries.h"
#include "report/history_import.h"

#include "timing/race_record_line.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The same for every file size, so a slower records query comes from the stored laps and not from
// a longer list of drivers.
constexpr int Drivers = 20;

// Takes the samples by value because nth_element reorders them. An even count gives the upper of
// the two middle values: of 50 samples, the one at index 25. The vector must not be empty.
double median(std::vector<double> samples) {
    std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(samples.size() / 2),
                     samples.end());
    return samples[samples.size() / 2];
}

// Sessions of 1,000 passages, 20 drivers at about 7 s a lap.
void fill(history::HistoryDatabase& db, int laps, int& session) {
    // Session starts and passages share one batch in order, so a start comes before its passages.
    // The starts count towards the 10000 entries too: the first write falls after 10 starts and
    // 9990 passages, in the middle of the tenth session.
    std::vector<history::Change> batch;
    for (int n = 0; n < laps; ++n) {
        if (n % 1000 == 0) {
            // The counter belongs to the caller, so a later call goes on with unused session
            // numbers and keys: after 10000 laps the next call begins with session 11.
            ++session;
            history::SessionStart start;
            start.session = session;
            start.kind = "race";
            start.rule = "Laps=50";
            start.started = "2026-12-15T20:00:00.000";
            start.evening = "2026-12-15";
            start.key = "k" + std::to_string(session);
            batch.emplace_back(std::in_place_type<history::SessionStart>, std::move(start));
        }
        const int driver = n % Drivers;
        history::Passage passage;
        passage.session = session;
        passage.car = driver % 8 + 1;
        passage.driver = "Fahrer " + std::to_string(driver);
        // Counts on across the sessions of one call: the second session starts at n = 1000 with
        // lap number 50.
        passage.lapNumber = n / Drivers;
        passage.lap = 6000 + (n * 7919) % 3000;
        passage.unitTime = n;
        passage.wallClock = "2026-12-15T20:00:01.000";
        batch.emplace_back(std::in_place_type<history::Passage>, std::move(passage));
        if (batch.size() >= 10000) {
            std::string problem;
            if (!db.write(batch, problem))
                std::fprintf(stderr, "write: %s\n", problem.c_str());
            batch.clear();
        }
    }
    std::string problem;
    // Writes what the last full batch left over; with 10000 laps that is 10 passages.
    if (!batch.empty() && !db.write(batch, problem))
        std::fprintf(stderr, "write: %s\n", problem.c_str());
}

std::string raceFile(int passages) {
    std::string text = timing::recordHeader();
    for (int n = 0; n < passages; ++n) {
        timing::RecordedPassage p;
        // One passage a second with the hour fixed at 20, so the clock is back at 20:00:00 after
        // 3600 passages, while unitTime keeps rising.
        p.wallClock = {2026, 12, 15, 20, (n / 60) % 60, n % 60, 0};
        p.car = n % 8 + 1;
        p.driver = "Fahrer " + std::to_string(p.car);
        p.unitTime = 1000 + n * 900;
        // The first eight passages are each car's first and carry no lap time. At n = 8 car 1
        // comes round again, with lap 7008 and lap count 1.
        if (n >= 8)
            p.lap = 7000 + n % 500;
        p.lapCount = n / 8;
        text += timing::recordLine(p);
    }
    return text;
}

} // namespace

// Exits with 1 when the temporary folder cannot be made, 2 when the database for the query does
// not open and 3 when one for an import does not.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // bench_history [--smoke] [FOLDER]: --smoke measures small files only,
    // to show that it still runs; its figures mean nothing.
    bool smoke = false;
    std::string given;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--smoke")
            smoke = true;
        else
            given = argv[i];
    }
    std::string temporary = (fs::temp_directory_path() / "bench-history-XXXXXX").string();
    // mkdtemp writes the final name over the X's in the string's own buffer, so the path is taken
    // from it only afterwards. With a folder given it is not called.
    if (given.empty() && ::mkdtemp(temporary.data()) == nullptr)
        return 1;
    const fs::path folder = given.empty() ? fs::path(temporary) : fs::path(given);
    const std::vector<int> lapCounts =
        smoke ? std::vector<int>{1000, 2000} : std::vector<int>{10000, 100000, 1000000};
    const std::vector<int> passageCounts =
        smoke ? std::vector<int>{100, 200} : std::vector<int>{1000, 10000, 100000};

    // The records query against the file's size.
    double first = 0;
    int previous = 0;
    int session = 0;
    const fs::path queried = folder / "query";
    fs::create_directories(queried);
    // Held in an optional so that it can be closed before the imports start and the folder is
    // removed; the reference db is valid only until that reset.
    std::optional<history::HistoryDatabase> held(std::in_place);
    history::HistoryDatabase& db = *held;
    std::vector<std::string> lines;
    if (!db.open(queried, "Strecke", lines))
        return 2;
    for (const int laps : lapCounts) {
        // The one file grows from step to step and only the difference is added: 10000, then
        // 90000, then 900000 laps. The counts must therefore ascend.
        fill(db, laps - previous, session);
        previous = laps;
        std::vector<double> ms;
        std::size_t found = 0;
        for (int i = 0; i < 50; ++i) {
            const auto start = Clock::now();
            found = history::bestsOf(db.connection(), db.trackId()).size();
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        const double at = median(ms);
        // The smallest file's median is the reference, so its own ratio prints as 1.00.
        if (first == 0)
            first = at;
        std::printf("records_query_ms_%d %.3f\n", laps, at);
        std::printf("records_query_ratio_%d %.2f\n", laps, at / first);
        std::printf("records_query_drivers_%d %zu\n", laps, found);
    }

    held.reset();

    // The import against the file's size.
    for (const int passages : passageCounts) {
        // A folder for each size, so that one import does not add to the file another is measured
        // by.
        const fs::path into = folder / ("import-" + std::to_string(passages));
        fs::create_directories(into);
        std::optional<history::HistoryDatabase> target(std::in_place);
        if (!target->open(into, "Strecke", lines))
            return 3;
        std::string problem;
        const auto before = fs::file_size(into / history::DatabaseFileName);
        // The race text is built in memory before the clock starts; the time covers parsing it and
        // storing the session, but not closing the database.
        std::istringstream in(raceFile(passages));
        const auto start = Clock::now();
        auto race = report::importedRace(in, "2026-12-15_20-00-00.csv");
        timing::ImportStep step{};
        const auto& imported = std::get<report::ImportedRace>(race);
        target->importSession(imported.start, imported.laps, imported.end, step, problem);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        target.reset(); // closed: the journal is in the file
        const auto after = fs::file_size(into / history::DatabaseFileName);
        std::printf("import_ms_%d %.1f\n", passages, ms);
        std::printf("import_us_per_passage_%d %.2f\n", passages, 1000.0 * ms / passages);
        std::printf("file_bytes_per_passage_%d %.1f\n", passages,
                    double(after - before) / passages);
    }
    // Only the temporary folder is removed; one named on the command line keeps its databases.
    if (given.empty())
        fs::remove_all(folder);
    return 0;
}
