// ovalis-report: the results table and the chart of one race from its
// record file, or the evening of several; the race files taken into the
// records database, and an evening or a driver's evenings read from it.
//
//   ovalis-report RACE.csv [-o chart.png]
//   ovalis-report races/2027-01-04_*.csv
//   ovalis-report --import races/ [--track NAME]
//   ovalis-report --evening 2026-12-15 [--records races/] [-o evening.pdf]
//   ovalis-report --driver Anna [--track NAME] [--records races/] [-o chart.png]
//
// The table goes to stdout; the chart to chart.png, or beside the record
// with the extension .png. A file that is not a race record gives one line
// on stderr and exit code 1. Its texts are German, as the window's are.
#include "report/chart.h"
#include "report/history_program.h"
#include "report/options.h"
#include "report/race_csv.h"
#include "report/results.h"
#include "report/session.h"
#include "report/shown_text.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr int Failed = 1;
constexpr int Usage = 2;

int fail(const std::string& line) {
    std::fprintf(stderr, "ovalis-report: %s\n", line.c_str());
    return Failed;
}

// A name from the command line in a message, its control characters shown.
std::string shown(const std::string& path) {
    return report::escapedControls(path);
}

// Whether both names lead to the same file: a chart written there would
// destroy the record it is drawn from (a record named heat1.png, or a link).
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The record at input, or the line that says why there is none.
std::variant<report::RaceData, std::string> readRecord(const std::string& input,
                                                       const std::string& output) {
    std::error_code error;
    const auto status = std::filesystem::status(input, error);
    if (!std::filesystem::exists(status))
        return shown(input) + ": kann nicht gelesen werden (keine solche Datei)";
    if (!std::filesystem::is_regular_file(status))
        return shown(input) + ": kann nicht gelesen werden (keine Datei)";
    if (!output.empty() && sameFile(input, output))
        return shown(output) + ": das Diagramm würde das Rennprotokoll überschreiben";
    std::ifstream in(input, std::ios::binary);
    if (!in)
        return shown(input) + ": kann nicht gelesen werden";
    auto parsed = report::readRaceRecord(in);
    if (const auto* problem = std::get_if<std::string>(&parsed))
        return shown(input) + ": kein Rennprotokoll (" + *problem + ")";
    return parsed;
}

} // namespace

int main(int argc, char* argv[]) {
    report::Options options;
    try {
        options = report::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const report::OptionError& error) {
        // The reason last, where the eye is when the usage has scrolled by.
        std::fputs(report::usageText().c_str(), stderr);
        std::fprintf(stderr, "ovalis-report: %s\n", error.what());
        return Usage;
    }
    if (options.help) {
        std::fputs(report::usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("ovalis-report " OVALIS_VERSION "\n", stdout);
        return 0;
    }
    if (!options.importFolder.empty() || options.readsDatabase()) {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication application(argc, argv);
        return options.importFolder.empty() ? report::runDatabaseReport(options)
                                            : report::runImport(options);
    }
    if (options.records.size() > 1) {
        std::vector<report::EveningFile> evening;
        for (const std::string& input : options.records) {
            auto read = readRecord(input, {});
            if (const auto* problem = std::get_if<std::string>(&read))
                return fail(*problem);
            evening.push_back({input, std::get<report::RaceData>(std::move(read))});
        }
        std::fputs(report::eveningReport(evening).c_str(), stdout);
        return 0;
    }
    const std::string& input = options.record;
    std::string output = options.chartPath;
    if (output.empty()) {
        const QFileInfo record(QString::fromLocal8Bit(input.c_str()));
        output =
            (record.path() + QLatin1Char('/') + record.completeBaseName() + QStringLiteral(".png"))
                .toLocal8Bit()
                .toStdString();
    }

    // Read and checked before the toolkit starts, so that a refusal is the
    // one line below and nothing else.
    auto read = readRecord(input, output);
    if (const auto* problem = std::get_if<std::string>(&read))
        return fail(*problem);
    const auto& race = std::get<report::RaceData>(read);
    const std::vector<report::CarStanding> results = report::standings(race);

    // A session of the programme prints its classification by its kind, a
    // race that ended its final classification, practice the standings.
    if (race.kind) {
        const timing::SessionLog log = report::sessionLogOf(race);
        std::fputs(report::sessionTable(timing::classify(log), race, *race.kind).c_str(), stdout);
        if (log.aborted)
            std::fputs("abgebrochen\n", stdout);
    } else {
        // A race that ended prints its final classification, practice the standings.
        std::fputs(report::reportText(race).c_str(), stdout);
    }

    // The chart is painted into an image and never shown: no display is
    // needed, and one that is set but unreachable must not stop the tool.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QImage chart = report::drawRaceChart(race, results, report::chartTitle(input, race));
    if (!chart.save(QString::fromLocal8Bit(output.c_str()), "PNG"))
        return fail(shown(output) + ": das Diagramm kann nicht geschrieben werden");
    std::printf("\nDiagramm: %s\n", shown(output).c_str());
    return 0;
}
