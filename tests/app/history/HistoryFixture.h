// The records database on a real SQLite file in a fresh folder: events as
// the poll cycle makes them, the file read back through a connection of the
// test's own, and waits that run the event loop and say what they waited for.
#pragma once

#include "history/HistoryChanges.h"
#include "history/HistoryDatabase.h"
#include "support/TempFolder.h"
#include "timing/records.h"

#include "timing/run_events.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Runs the event loop until the condition holds, at most limit; false when
// it did not, so the caller says what it waited for.
inline bool eventsUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// A passage as the tick hands it to its views.
inline timing::LapEvent passageEvent(int car, const std::string& driver, std::int32_t unitTime,
                                     std::int32_t lapCount, std::int32_t lap) {
    timing::LapEvent event;
    event.car = car;
    event.driver = driver;
    event.unitTime = unitTime;
    event.lapCount = lapCount;
    event.lap = lap;
    event.counted = true;
    return event;
}

// The test's own look at a file: a connection apart from the one under test.
class FileLook {
public:
    explicit FileLook(const fs::path& file)
        : name_(QStringLiteral("look-%1").arg(++counter())),
          db_(QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_)) {
        db_.setDatabaseName(QString::fromStdString(file.string()));
        db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        opened_ = db_.open();
    }
    ~FileLook() {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    FileLook(const FileLook&) = delete;
    FileLook& operator=(const FileLook&) = delete;

    bool opened() const { return opened_; }
    // The first column of every row, as text; "error: ..." when it fails.
    std::vector<std::string> column(const QString& statement) {
        std::vector<std::string> values;
        QSqlQuery query(db_);
        if (!query.exec(statement))
            return {"error: " + query.lastError().text().toStdString()};
        while (query.next())
            values.push_back(query.value(0).toString().toStdString());
        return values;
    }
    std::string value(const QString& statement) {
        const std::vector<std::string> values = column(statement);
        return values.empty() ? "(no row)" : values.front();
    }
    bool exec(const QString& statement) {
        QSqlQuery query(db_);
        return query.exec(statement);
    }
    QSqlDatabase& db() { return db_; }

private:
    static int& counter() {
        static int next = 0;
        return next;
    }
    QString name_;
    QSqlDatabase db_;
    bool opened_ = false;
};

inline std::vector<std::string> filesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline bool anyStartsWith(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

inline bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

namespace history {
// A row as the failure message shows it.
inline void PrintTo(const ClassifiedRow& row, std::ostream* out) {
    *out << "{place " << row.place << ", car " << row.car << ", " << row.driver << ", laps "
         << row.laps << ", total " << (row.totalTime ? std::to_string(*row.totalTime) : "-")
         << ", best " << (row.bestLap ? std::to_string(*row.bestLap) : "-") << ", "
         << (row.finished ? "finished" : "not finished") << "}";
}
} // namespace history

namespace timing {
inline void PrintTo(const LapMark& mark, std::ostream* out) {
    *out << "{" << mark.driver << ", " << mark.lap << ", " << isoDate(mark.date) << "}";
}
} // namespace timing

// Suites that need an event loop and Qt SQL make the application first.
#define OVALIS_HISTORY_TEST_MAIN                                                                   \
    int main(int argc, char** argv) {                                                              \
        QCoreApplication application(argc, argv);                                                  \
        testing::InitGoogleTest(&argc, argv);                                                      \
        return RUN_ALL_TESTS();                                                                    \
    }
