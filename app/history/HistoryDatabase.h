// The records database, "ovalis.sqlite" in the race record's folder: opened
// once, checked (ours, whole, not newer than this program, not in use by
// another Ovalis), brought to the current schema, then written in batches,
// one transaction each. Every call runs on the one thread that opened it
// (Qt's SQL connections belong to their thread); none is ever made on the
// window's thread.
#pragma once

#include "history/HistoryChanges.h"

#include "timing/records.h"

#include <QSqlDatabase>
#include <QString>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLockFile;
class QSqlQuery;

namespace history {

inline constexpr const char* DatabaseFileName = "ovalis.sqlite";
// Beside it while a program writes it: a second Ovalis on the same folder
// finds it held and goes on with its race files only.
inline constexpr const char* LockFileName = "ovalis.sqlite.lock";
// The track when "[Record] Track=" names none.
inline constexpr const char* DefaultTrack = "Strecke";

class HistoryDatabase {
public:
    HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;
    ~HistoryDatabase();

    // Opens the database in folder (made if missing) for the track. Every
    // line in `lines` is one status-log line without its "Rekorde: ": a file
    // moved aside, and why the database stays closed when it does. False:
    // closed, the evening goes on with the race files.
    bool open(const std::filesystem::path& folder, const std::string& track,
              std::vector<std::string>& lines);
    bool isOpen() const { return open_; }
    const std::filesystem::path& file() const { return file_; }

    // Writes the changes in one transaction; all or none. False with the
    // database's reason (a full disk, a write error); then nothing of them
    // is kept and they can be given again.
    bool write(const std::vector<Change>& changes, std::string& problem);

    // A race file's import: the session, its passages (with the laps taken
    // back among them, in the file's order) and its end, unless the key is
    // held with as many passages already (timing::importStep); a session
    // held with fewer is replaced. One transaction.
    bool importSession(const SessionStart& start, const std::vector<Change>& laps,
                       const SessionEnd& end, timing::ImportStep& step, std::string& problem);

    // Every driver's best on the track, one per driver.
    std::vector<timing::LapMark> bests();

    QSqlDatabase& connection() { return db_; }
    std::int64_t trackId() const { return track_; }

private:
    bool lock(const std::filesystem::path& folder, std::vector<std::string>& lines);
    bool checkAndPrepare(std::vector<std::string>& lines, bool& moveAside, std::string& why);
    void close();
    bool exec(const QString& statement, std::string& problem);
    bool apply(const Change& change, std::map<SessionNumber, std::int64_t>& sessions,
               std::map<std::string, std::int64_t>& drivers, std::string& problem);
    std::optional<std::int64_t> driverId(const std::string& name,
                                         std::map<std::string, std::int64_t>& drivers,
                                         std::string& problem);

    QString connectionName_;
    QSqlDatabase db_;
    // The statement of every passage, prepared once: a batch of a second
    // holds a few hundred of them, an import a million.
    std::unique_ptr<QSqlQuery> insertLap_;
    std::unique_ptr<QLockFile> lock_;
    std::filesystem::path file_;
    bool open_ = false;
    std::int64_t track_ = 0;
    std::map<SessionNumber, std::int64_t> sessions_; // written sessions' rows
    std::map<std::string, std::int64_t> driverIds_;  // written drivers' rows
};

// Moves a file that is not a database of ours (or a damaged one) aside,
// with its journal files: "ovalis.sqlite.beiseite-2026-12-15_20-04-31".
// The new name, or empty when it could not be moved.
std::filesystem::path moveAside(const std::filesystem::path& file);

} // namespace history
