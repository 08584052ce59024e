// ovalis-report: the results table and the chart of one race from its
// record file.
//
//   ovalis-report RACE.csv [-o chart.png]
//
// The table goes to stdout; the chart to chart.png, or beside the record
// with the extension .png. A file that is not a race record gives one line
// on stderr and exit code 1.
#include "report/chart.h"
#include "report/race_csv.h"
#include "report/results.h"

#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int Failed = 1;
constexpr int Usage = 2;

const char* const UsageText = "usage: ovalis-report RACE.csv [-o chart.png]\n"
                              "Prints the results of a race record (a CSV file that Ovalis "
                              "writes) and draws its lap chart\n"
                              "(default: the record's name with .png).\n";

// The file's bytes into text; otherwise why not.
std::string readWhole(const std::string& path, std::string& text) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        return "cannot be read (no such file)";
    if (!std::filesystem::is_regular_file(status))
        return "cannot be read (not a file)";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (!(in && bytes << in.rdbuf()) || in.bad())
        return "cannot be read";
    text = std::move(bytes).str();
    return {};
}

int fail(const std::string& line) {
    std::fprintf(stderr, "ovalis-report: %s\n", line.c_str());
    return Failed;
}

} // namespace

int main(int argc, char* argv[]) {
    std::string input;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(UsageText, stdout);
            return 0;
        }
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
            input = arg;
        } else {
            std::fputs(UsageText, stderr);
            return Usage;
        }
    }
    if (input.empty()) {
        std::fputs(UsageText, stderr);
        return Usage;
    }

    // Read and checked before the toolkit starts, so that a refusal is the
    // one line below and nothing else.
    std::string text;
    if (const std::string problem = readWhole(input, text); !problem.empty())
        return fail(input + ": " + problem);
    auto parsed = report::parseRaceRecord(text);
    if (const auto* error = std::get_if<std::string>(&parsed))
        return fail(input + ": not a race record (" + *error + ")");
    const auto& rows = std::get<std::vector<report::RecordRow>>(parsed);
    const std::vector<report::CarResult> results = report::standings(rows);

    std::fputs(report::resultsTable(results).c_str(), stdout);

    if (output.empty()) {
        const QFileInfo record(QString::fromLocal8Bit(input.c_str()));
        output =
            (record.path() + QLatin1Char('/') + record.completeBaseName() + QStringLiteral(".png"))
                .toLocal8Bit()
                .toStdString();
    }
    // The chart is painted into an image and never shown: no display is
    // needed, and one that is set but unreachable must not stop the tool.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString title = rows.empty() ? QStringLiteral("Race record without passages")
                                       : QStringLiteral("Race of %1, %2 passages")
                                             .arg(QString::fromStdString(rows.front().time)
                                                      .left(19)
                                                      .replace(QLatin1Char('T'), QLatin1Char(' ')))
                                             .arg(rows.size());
    const QImage chart = report::drawRaceChart(rows, results, title);
    if (!chart.save(QString::fromLocal8Bit(output.c_str()), "PNG"))
        return fail(output + ": the chart cannot be written");
    std::printf("\nChart: %s\n", output.c_str());
    return 0;
}
