#include "record/RaceRecord.h"

#include <algorithm>
#include <ctime>

namespace record {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

timing::LocalTime localTimeOf(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm tm{};
#if defined(_WIN32)
    ::localtime_s(&tm, &seconds);
#else
    ::localtime_r(&seconds, &tm);
#endif
    const auto sinceEpoch = at.time_since_epoch();
    // to_time_t may round; the milliseconds are taken within that second.
    const auto ms = std::chrono::duration_cast<milliseconds>(
                        sinceEpoch - std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch))
                        .count();
    return {tm.tm_year + 1900, tm.tm_mon + 1,          tm.tm_mday, tm.tm_hour, tm.tm_min,
            tm.tm_sec,         int((ms + 1000) % 1000)};
}

// A race of more copies in one second than this is no race.
constexpr int MaxCopiesPerSecond = 100;

} // namespace

RaceRecord::RaceRecord(fs::path folder, Report report, Surroundings surroundings)
    : folder_(std::move(folder)), report_(std::move(report)),
      surroundings_(std::move(surroundings)), header_(timing::recordHeader()) {}

RaceRecord::~RaceRecord() {
    finish();
}

void RaceRecord::startSession(timing::SessionKind kind) {
    begin(kind);
}

void RaceRecord::mark(const timing::SessionMark& mark) {
    if (!raceOpen_ || !session_)
        return;
    passed_ = true;
    queue(timing::markLine(localTimeOf(surroundings_.wallClock()), mark));
    if (!failing_)
        writePending();
    scheduleWake();
}

void RaceRecord::startRace() {
    begin(std::nullopt);
}

void RaceRecord::begin(std::optional<timing::SessionKind> session) {
    if (!enabled())
        return;
    finish();
    // Before anything is written: the file's name and header are the kind's.
    session_ = session;
    if (session)
        sessionHeader_ = timing::sessionHeader(*session);
    raceOpen_ = true;
    raceStart_ = localTimeOf(surroundings_.wallClock());
    passed_ = false;
    finishDrivers_.fill({});
    path_.clear();
    reported_ = false;
    lossReported_ = false;
    writePending();
    scheduleWake();
}

void RaceRecord::withPlaces() {
    places_ = true;
    header_ = timing::recordHeader(true);
}

void RaceRecord::passage(int car, const timing::TCars& record, std::int32_t lap,
                         const std::string& driver, std::optional<int> place) {
    timing::LapEvent event;
    event.car = car;
    event.unitTime = record.PassTime;
    event.counted = true;
    event.lap = lap;
    event.lapCount = record.LapCount;
    event.hasBestLap = record.HasBestLap;
    event.bestLap = record.BestLap;
    event.driver = driver;
    event.race.place = place;
    passage(event);
}

void RaceRecord::passage(const timing::LapEvent& passage) {
    if (!raceOpen_)
        return;
    timing::RecordedPassage line;
    line.wallClock = localTimeOf(surroundings_.wallClock());
    line.car = passage.car;
    line.driver = passage.driver;
    line.unitTime = passage.unitTime;
    line.lap = timing::recordedLap(passage.lapCount, passage.lap);
    line.lapCount = passage.lapCount;
    if (passage.hasBestLap)
        line.bestLap = passage.bestLap;
    line.place = passage.race.place;
    line.afterFinish = passage.afterFinish;
    passed_ = true;
    queue(session_ ? timing::sessionPassageLine(line) : timing::recordLine(line, places_));
    if (passage.race.finished && timing::isTableCar(passage.car))
        finishDrivers_[std::size_t(passage.car)] = passage.driver;
    // A session's file keeps its marks; the places a plain race settles
    // later are lines of their own.
    if (!session_)
        for (const timing::FinalPlace& final : passage.race.finals)
            if (final.car != passage.car)
                queuePlace(final, line.wallClock);
    // After a failure the scheduled call retries once a second, so a tick
    // does not pay for a failing attempt at every passage.
    if (!failing_)
        writePending();
    scheduleWake();
}

void RaceRecord::places(const std::vector<timing::FinalPlace>& finals) {
    // A session's file is classified from its marks.
    if (!raceOpen_ || finals.empty() || session_)
        return;
    const timing::LocalTime now = localTimeOf(surroundings_.wallClock());
    for (const timing::FinalPlace& final : finals)
        queuePlace(final, now);
    if (!failing_)
        writePending();
    scheduleWake();
}

void RaceRecord::queuePlace(const timing::FinalPlace& final, const timing::LocalTime& at) {
    if (!places_ || !timing::isTableCar(final.car))
        return;
    // The name the car finished with, when the news does not name it.
    const std::string& driver =
        final.driver.empty() ? finishDrivers_[std::size_t(final.car)] : final.driver;
    queue(timing::placeLine(at, final.car, driver, final.place));
}

void RaceRecord::retry() {
    wakePending_ = false;
    if (!raceOpen_)
        return;
    writePending();
    if (unsynced_)
        sync();
    scheduleWake();
}

void RaceRecord::abort() {
    if (!raceOpen_)
        return;
    // A session's file has its own mark for it.
    if (places_ && passed_ && !session_) {
        queue(timing::abortedLine(localTimeOf(surroundings_.wallClock())));
        // finish() writes it after the passages still pending.
    }
    finish();
}

void RaceRecord::finish() {
    if (!raceOpen_)
        return;
    writePending();
    if (unsynced_)
        sync();
    // No passage reached the file: nothing to keep.
    file_.close(linesInFile_ == 0);
    lines_.clear();
    unconfirmed_.clear();
    frontWritten_ = 0;
    pendingBytes_ = 0;
    headerWritten_ = 0;
    linesInFile_ = 0;
    unsynced_ = false;
    failing_ = false;
    raceOpen_ = false;
}

void RaceRecord::queue(std::string line) {
    pendingBytes_ += line.size();
    lines_.push_back(std::move(line));
    // Over the limit the oldest whole lines go: the newest carry the current
    // lap counts and best laps. A line already begun in the file stays, so
    // the file never holds half a line followed by another. The header is
    // not among them: each new file gets it first.
    const std::size_t keep = frontWritten_ > 0 ? 1 : 0;
    while (pendingBytes_ > MaxPendingBytes && lines_.size() > keep + 1) {
        const auto oldest = lines_.begin() + std::ptrdiff_t(keep);
        pendingBytes_ -= oldest->size();
        lines_.erase(oldest);
    }
}

bool RaceRecord::writePending() {
    failing_ = true; // until every pending line is in the file
    if (!file_.isOpen() && !openFile())
        return false;
    if (!writeSome(header(), headerWritten_))
        return false;
    while (!lines_.empty()) {
        const std::size_t before = frontWritten_;
        const bool whole = writeSome(lines_.front(), frontWritten_);
        pendingBytes_ -= frontWritten_ - before;
        if (!whole)
            return false;
        ++linesInFile_;
        unconfirmed_.push_back(std::move(lines_.front()));
        lines_.pop_front();
        frontWritten_ = 0;
    }
    failing_ = false;
    return true;
}

bool RaceRecord::writeSome(std::string_view bytes, std::size_t& done) {
    while (done < bytes.size()) {
        Failure failure;
        const std::size_t written = file_.write(bytes.substr(done), failure);
        if (written == 0) {
            fail("Schreiben in " + pathText(path_) + " fehlgeschlagen: " + failure.reason);
            return false;
        }
        done += written;
        unsynced_ = true;
    }
    return true;
}

bool RaceRecord::openFile() {
    Failure failure;
    RecordFolder folder;
    if (!folder.make(folder_, failure)) {
        fail("Ordner " + pathText(folder_) + " kann nicht angelegt werden: " + failure.reason);
        return false;
    }
    for (int copy = 1; copy <= MaxCopiesPerSecond; ++copy) {
        const std::string name = session_ ? timing::sessionFileName(raceStart_, *session_, copy)
                                          : timing::recordFileName(raceStart_, copy);
        const fs::path path = folder.path() / name;
        if (file_.create(folder, name, failure)) {
            path_ = path;
            headerWritten_ = 0;
            linesInFile_ = 0;
            unconfirmed_.clear();
            return true;
        }
        if (!failure.exists) {
            fail("Datei " + pathText(path) + " kann nicht angelegt werden: " + failure.reason);
            return false;
        }
    }
    fail("Datei " + pathText(folder.path() / timing::recordFileName(raceStart_)) +
         " kann nicht angelegt werden: " + failure.reason);
    return false;
}

void RaceRecord::sync() {
    if (!file_.isOpen() || !keepsItsName())
        return;
    unconfirmed_.clear();
    Failure failure;
    if (!file_.sync(failure))
        fail("Sichern von " + pathText(path_) + " fehlgeschlagen: " + failure.reason);
    unsynced_ = false;
    lastSync_ = surroundings_.steadyClock();
    ++syncs_;
}

// A file deleted during the race (or its folder) would take every later
// line with it unseen: the lines since it was last seen under its name, and
// the rest of the race, go to a new file instead.
bool RaceRecord::keepsItsName() {
    if (file_.stillNamed())
        return true;
    const std::string lost = pathText(path_);
    file_.close();
    pendingBytes_ += frontWritten_;
    frontWritten_ = 0;
    while (!unconfirmed_.empty()) {
        pendingBytes_ += unconfirmed_.back().size();
        lines_.push_front(std::move(unconfirmed_.back()));
        unconfirmed_.pop_back();
    }
    unsynced_ = false;
    if (!lossReported_) {
        lossReported_ = true;
        if (report_)
            report_("Datei " + lost +
                    " ist nicht mehr da; der Rest des Rennens kommt in eine neue Datei");
    }
    if (writePending() && unsynced_)
        sync();
    return false;
}

void RaceRecord::scheduleWake() {
    if (wakePending_ || !raceOpen_ || !surroundings_.schedule)
        return;
    milliseconds delay = SyncInterval;
    const bool behind = !file_.isOpen() || headerWritten_ < header().size() || !lines_.empty();
    if (!behind) {
        if (!unsynced_)
            return;
        const auto since =
            lastSync_
                ? std::chrono::duration_cast<milliseconds>(surroundings_.steadyClock() - *lastSync_)
                : SyncInterval;
        delay = std::max(milliseconds(0), SyncInterval - since);
    }
    wakePending_ = true;
    surroundings_.schedule(delay);
}

void RaceRecord::fail(const std::string& reason) {
    if (reported_)
        return;
    reported_ = true;
    if (report_)
        report_(reason);
}

} // namespace record
