#include "RaceRecord.h"

#include <cerrno>
#include <ctime>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace record {

namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// The file calls, so that the rest reads the same on every platform.
#if defined(_WIN32)
int openNew(const fs::path& path) {
    return ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_APPEND | _O_BINARY,
                    _S_IREAD | _S_IWRITE);
}
long writeSome(int fd, const char* data, std::size_t size) {
    return ::_write(fd, data, static_cast<unsigned>(size));
}
int dataSync(int fd) {
    return ::_commit(fd);
}
void closeFd(int fd) {
    ::_close(fd);
}
#else
int openNew(const fs::path& path) {
    // O_EXCL: a file of that name, from an earlier run or a clock set back,
    // is never overwritten.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
}
long writeSome(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size);
}
int dataSync(int fd) {
    return ::fdatasync(fd);
}
void closeFd(int fd) {
    ::close(fd);
}
#endif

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
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        sinceEpoch - std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch))
                        .count();
    return {tm.tm_year + 1900, tm.tm_mon + 1,          tm.tm_mday, tm.tm_hour, tm.tm_min,
            tm.tm_sec,         int((ms + 1000) % 1000)};
}

std::string systemReason(int error) {
    return std::system_category().message(error);
}

// A race of more copies in one second than this is no race.
constexpr int MaxCopiesPerSecond = 100;

} // namespace

RaceRecord::RaceRecord(fs::path folder, Report report, WallClock wallClock)
    : folder_(std::move(folder)), report_(std::move(report)), wallClock_(std::move(wallClock)) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { retry(); });
}

RaceRecord::~RaceRecord() {
    finish();
}

void RaceRecord::startRace() {
    if (!enabled())
        return;
    finish();
    raceOpen_ = true;
    raceStart_ = localTimeOf(wallClock_());
    reported_ = false;
    failing_ = false;
    laps_.reset();
    const std::string header = timing::recordHeader();
    headerSize_ = header.size();
    queue(header);
    writePending();
    scheduleSync();
}

void RaceRecord::passage(int car, const timing::TCars& record, const std::string& driver) {
    if (!raceOpen_)
        return;
    timing::RecordedPassage line;
    line.wallClock = localTimeOf(wallClock_());
    line.car = car;
    line.driver = driver;
    line.unitTime = record.PassTime;
    line.lap = laps_.lapOf(car, record.PassTime);
    line.lapCount = record.LapCount;
    if (record.HasBestLap)
        line.bestLap = record.BestLap;
    queue(timing::recordLine(line));
    // After a failure the timer retries once a second, so a tick does not
    // pay for a failing attempt at every passage.
    if (!failing_)
        writePending();
    scheduleSync();
}

void RaceRecord::retry() {
    if (!raceOpen_)
        return;
    if (!lines_.empty())
        writePending();
    if (unsynced_)
        sync();
    if (!lines_.empty())
        timer_.start(SyncIntervalMs);
}

void RaceRecord::finish() {
    if (!raceOpen_)
        return;
    timer_.stop();
    if (!lines_.empty())
        writePending();
    if (fd_ >= 0) {
        if (bytesInFile_ <= headerSize_) {
            // No passage reached the file: nothing to keep.
            closeFile();
            std::error_code ignored;
            fs::remove(path_, ignored);
        } else {
            if (unsynced_)
                sync();
            closeFile();
        }
    }
    lines_.clear();
    frontWritten_ = 0;
    pendingBytes_ = 0;
    raceOpen_ = false;
}

void RaceRecord::queue(std::string line) {
    pendingBytes_ += line.size();
    lines_.push_back(std::move(line));
    // Over the limit the oldest whole lines go: the newest carry the current
    // lap counts and best laps. A line already begun in the file, and the
    // header of a file that has nothing yet, stay, so the file never holds
    // half a line followed by another.
    const std::size_t keep = (frontWritten_ > 0 || bytesInFile_ == 0) ? 1 : 0;
    while (pendingBytes_ > MaxPendingBytes && lines_.size() > keep + 1) {
        const auto oldest = lines_.begin() + std::ptrdiff_t(keep);
        pendingBytes_ -= oldest->size();
        lines_.erase(oldest);
    }
}

bool RaceRecord::writePending() {
    failing_ = true; // until every pending line is in the file
    if (fd_ < 0 && !openFile())
        return false;
    while (!lines_.empty()) {
        const std::string& line = lines_.front();
        const long written =
            writeSome(fd_, line.data() + frontWritten_, line.size() - frontWritten_);
        // write() returns 0 only for a zero-length write; taken as "no
        // space" rather than looping.
        const int error = written < 0 ? errno : ENOSPC;
        if (written < 0 && error == EINTR)
            continue;
        if (written <= 0) {
            fail("Schreiben in " + path_.string() + " fehlgeschlagen: " + systemReason(error));
            return false;
        }
        frontWritten_ += std::size_t(written);
        bytesInFile_ += std::size_t(written);
        pendingBytes_ -= std::size_t(written);
        unsynced_ = true;
        if (frontWritten_ == line.size()) {
            lines_.pop_front();
            frontWritten_ = 0;
        }
    }
    failing_ = false;
    return true;
}

bool RaceRecord::openFile() {
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) {
        fail("Ordner " + folder_.string() + " kann nicht angelegt werden: " + error.message());
        return false;
    }
    for (int copy = 1; copy <= MaxCopiesPerSecond; ++copy) {
        const fs::path path = folder_ / timing::recordFileName(raceStart_, copy);
        const int fd = openNew(path);
        const int error = errno;
        if (fd >= 0) {
            fd_ = fd;
            path_ = path;
            bytesInFile_ = 0;
            return true;
        }
        if (error != EEXIST) {
            fail("Datei " + path.string() + " kann nicht angelegt werden: " + systemReason(error));
            return false;
        }
    }
    fail("Datei " + (folder_ / timing::recordFileName(raceStart_)).string() +
         " kann nicht angelegt werden: " + systemReason(EEXIST));
    return false;
}

void RaceRecord::sync() {
    if (fd_ < 0)
        return;
    if (dataSync(fd_) != 0) {
        const int error = errno;
        fail("Sichern von " + path_.string() + " fehlgeschlagen: " + systemReason(error));
    }
    unsynced_ = false;
    lastSync_ = steady_clock::now();
    ++syncs_;
}

void RaceRecord::scheduleSync() {
    if (timer_.isActive() || (!unsynced_ && lines_.empty()))
        return;
    if (!lines_.empty()) {
        timer_.start(SyncIntervalMs);
        return;
    }
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - lastSync_);
    timer_.start(int(std::max<long long>(0, SyncIntervalMs - since.count())));
}

void RaceRecord::closeFile() {
    closeFd(fd_);
    fd_ = -1;
}

void RaceRecord::fail(const std::string& reason) {
    if (reported_)
        return;
    reported_ = true;
    if (report_)
        report_("Rennprotokoll: " + reason);
}

} // namespace record
