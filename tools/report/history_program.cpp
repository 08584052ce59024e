/*
 * Carries out the work on the records database: imports a folder of race records, or prints an
 * evening or a driver's history. The import opens its database through HistoryDatabase and hands
 * it one file after another; a file that fails sets the exit code but does not stop those after
 * it. The reports go through ReadOnlyDatabase, whose problem() must be asked before db() is used.
 * Results go to standard output and refusals through fail to standard error, with file names
 * escaped before they are shown.
 */
#include "report/history_program.h"

#include "report/history_import.h"
#include "report/history_sheet.h"
#include "report/shown_text.h"

#include "history/HistoryDatabase.h"
#include "history/HistoryQueries.h"
#include "history/HistorySchema.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>
#include <fstream>

namespace report {

namespace fs = std::filesystem;

namespace {

// Returns 1 so that a caller can leave with it at once, or keep it as the exit code and go on, as
// the loop in runImport does.
int fail(const std::string& line) {
    std::fprintf(stderr, "ovalis-report: %s\n", line.c_str());
    return 1;
}

// The database opened to read only: never migrated, never moved aside.
class ReadOnlyDatabase {
public:
    // The checks stop at the first that fails and leave its reason in problem_, which stays empty
    // only when the schema version equals SchemaVersion. The connection name "report" is fixed, so
    // two of these objects must not live at once: addDatabase replaces a connection of the same
    // name.
    explicit ReadOnlyDatabase(const fs::path& file)
        : db_(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("report"))) {
        db_.setDatabaseName(QString::fromStdString(file.string()));
        // Connect options count from the moment of opening, so they come before open(). The
        // timeout lets a query wait up to five seconds for a lock held by another program.
        db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!fs::exists(file)) {
            problem_ = "keine solche Datei";
            return;
        }
        if (!db_.open()) {
            problem_ = db_.lastError().databaseText().toStdString();
            return;
        }
        QSqlQuery query(db_);
        // SQLite opens a file without reading it, so a file that is no database at all is found
        // out here too, not just a database of another application.
        if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next() ||
            query.value(0).toInt() != history::ApplicationId) {
            problem_ = "keine Datenbank von Ovalis";
            return;
        }
        query.finish();
        const int version = history::schemaVersionOf(db_);
        if (version > history::SchemaVersion)
            problem_ = "von einem neueren Ovalis (Version " + std::to_string(version) + ")";
        else if (version < history::SchemaVersion)
            problem_ = "von einem älteren Ovalis (Version " + std::to_string(version) +
                       "); Ovalis bringt sie beim nächsten Start auf den Stand";
    }
    // removeDatabase expects that no QSqlDatabase still refers to the connection. Assigning an
    // empty one drops the member's reference first; otherwise Qt warns that the connection is
    // still in use.
    ~ReadOnlyDatabase() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("report"));
    }
    const std::string& problem() const { return problem_; }
    QSqlDatabase& db() { return db_; }

private:
    QSqlDatabase db_;
    std::string problem_;
};

} // namespace

int runImport(const Options& options) {
    const fs::path folder = options.importFolder;
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return fail(escapedControls(options.importFolder) + ": kein Ordner");
    history::HistoryDatabase db;
    std::vector<std::string> lines;
    const bool opened = db.open(folder, options.track, lines);
    // Printed before opened is looked at: when opening fails, these lines are the only explanation
    // given here.
    for (const std::string& line : lines)
        std::fprintf(stderr, "ovalis-report: Rekorde: %s\n", escapedControls(line).c_str());
    if (!opened)
        return 1;
    int code = 0;
    for (const fs::path& file : raceFilesIn(folder)) {
        const std::string name = escapedControls(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        auto read = importedRace(in, file.filename().string());
        if (const auto* problem = std::get_if<std::string>(&read)) {
            code = fail(name + ": kein Rennprotokoll (" + *problem + ")");
            continue;
        }
        const ImportedRace& race = std::get<ImportedRace>(read);
        timing::ImportStep step = timing::ImportStep::Skip;
        std::string problem;
        if (!db.importSession(race.start, race.laps, race.end, step, problem)) {
            code = fail(name + ": kann nicht übernommen werden: " + problem);
            continue;
        }
        const std::string passages = std::to_string(race.passages) + " Durchgänge";
        // A file taken over earlier is no failure: Skip leaves code alone, so a second import of
        // the same folder can end with 0.
        switch (step) {
        case timing::ImportStep::Add:
            std::printf("%s: übernommen, %s\n", name.c_str(), passages.c_str());
            break;
        case timing::ImportStep::Replace:
            std::printf("%s: ersetzt, %s\n", name.c_str(), passages.c_str());
            break;
        case timing::ImportStep::Skip:
            std::printf("%s: schon übernommen\n", name.c_str());
            break;
        }
    }
    return code;
}

int runDatabaseReport(const Options& options) {
    const fs::path file = fs::path(options.recordsFolder) / history::DatabaseFileName;
    ReadOnlyDatabase db(file);
    if (!db.problem().empty())
        return fail(escapedControls(file.string()) + ": " + db.problem());
    const std::string& output = options.chartPath;
    if (!options.driver.empty()) {
        // An unknown track counts as a driver without laps: the list stays empty, the text says so
        // and the exit code is still 0.
        const auto track = history::trackIdOf(db.db(), options.track);
        const std::vector<history::EveningBest> bests =
            track ? history::historyOf(db.db(), *track, options.driver)
                  : std::vector<history::EveningBest>{};
        std::fputs(historyText(options.driver, options.track, bests).c_str(), stdout);
        if (output.empty())
            return 0;
        const QImage chart =
            drawHistoryChart(QString::fromStdString(options.driver + " auf " + options.track),
                             {{options.driver, bests}});
        // The format is named, so the file is a PNG whatever its suffix.
        if (!chart.save(QString::fromLocal8Bit(output.c_str()), "PNG"))
            return fail(escapedControls(output) + ": das Diagramm kann nicht geschrieben werden");
        std::printf("\nDiagramm: %s\n", escapedControls(output).c_str());
        return 0;
    }
    std::vector<EveningReport> evenings;
    for (const std::string& evening : options.evenings) {
        evenings.push_back(eveningReport(db.db(), evening));
        // Asked after the push, so the blank line comes before the second and later evenings, not
        // before the first.
        if (evenings.size() > 1)
            std::fputs("\n", stdout);
        std::fputs(eveningText(evenings.back()).c_str(), stdout);
    }
    if (output.empty())
        return 0;
    std::string problem;
    if (!writeEveningSheet(QString::fromLocal8Bit(output.c_str()), evenings, problem))
        return fail(escapedControls(output) + ": der Abendbogen kann nicht geschrieben werden (" +
                    problem + ")");
    std::printf("\nAbendbogen: %s\n", escapedControls(output).c_str());
    return 0;
}

} // namespace report
