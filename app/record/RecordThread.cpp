#include "record/RecordThread.h"

#include "record/HandedCall.h"
#include "record/RaceRecord.h"
#include "window/Form1.h"
#include "window/widgets/LabeledEdit.h"
#include "window/widgets/LogPane.h"

#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <mutex>

using std::chrono::milliseconds;
using std::chrono::system_clock;

// Where the record's failure lines go from its thread: the status log, as
// long as the window keeps it.
struct RecordOutlet {
    std::mutex mutex;
    LogPane* statusLog = nullptr; // null once the window has let go
    // Runs the lines on the log's thread; a child of the log, so that lines
    // still queued go with it.
    record::CallTaker* relay = nullptr;
};

namespace {

// Standard error too: a racer who started from a terminal, or a log of the
// desktop session, keeps the reason after the window is gone.
void printRecordFailure(const std::string& reason) {
    std::fprintf(stderr, "ovalis: race record: %s\n", reason.c_str());
}

QString statusLineOf(const std::string& reason) {
    return QStringLiteral("Rennprotokoll: ") + QString::fromStdString(reason);
}

} // namespace

void reportRecordFailure(LogPane& statusLog, const std::string& reason) {
    statusLog.appendLine(statusLineOf(reason));
    printRecordFailure(reason);
}

// The record and its timer on the record's thread. The window's calls
// arrive as queued calls, in the order they were made, each with the moment
// it was made: the record's wall clock is that moment, however long the
// disk kept the call waiting.
class RecordWorker : public record::CallTaker {
public:
    RecordWorker(const std::string& folder, std::shared_ptr<RecordOutlet> outlet)
        : wake_(new QTimer(this)),
          record_(
              folder, [outlet](const std::string& reason) { report(*outlet, reason); },
              surroundings()) {
        // One single-shot timer, restarted by each request: the retries and
        // the sync run from this thread's event loop.
        wake_->setSingleShot(true);
        connect(wake_, &QTimer::timeout, this, [this] { record_.retry(); });
    }

    void at(system_clock::time_point moment, const std::function<void(record::RaceRecord&)>& call) {
        calledAt_ = moment;
        call(record_);
    }

private:
    record::RaceRecord::Surroundings surroundings() {
        record::RaceRecord::Surroundings surroundings;
        surroundings.schedule = [this](milliseconds delay) { wake_->start(delay); };
        surroundings.wallClock = [this] { return calledAt_; };
        return surroundings;
    }

    static void report(RecordOutlet& outlet, const std::string& reason) {
        printRecordFailure(reason);
        const std::lock_guard lock(outlet.mutex);
        // A call queued to the log is dropped by the toolkit if the log goes
        // first; once the window has let go nothing is queued at all.
        if (LogPane* log = outlet.statusLog)
            record::handTo(outlet.relay,
                           [log, line = statusLineOf(reason)] { log->appendLine(line); });
    }

    QTimer* wake_;
    system_clock::time_point calledAt_;
    record::RaceRecord record_;
};

namespace {

void post(RecordWorker* worker, std::function<void(record::RaceRecord&)> call) {
    if (!worker)
        return;
    record::handTo(worker, [worker, moment = system_clock::now(), call = std::move(call)] {
        worker->at(moment, call);
    });
}

} // namespace

RecordThread::RecordThread(const std::string& folder, LogPane& statusLog)
    : folder_(folder), outlet_(std::make_shared<RecordOutlet>()) {
    outlet_->statusLog = &statusLog;
    outlet_->relay = new record::CallTaker(&statusLog);
    if (folder.empty())
        return; // switched off: no thread, nothing written
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("race record"));
    worker_ = new RecordWorker(folder, outlet_);
    worker_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
}

RecordThread::~RecordThread() {
    finish();
    {
        const std::lock_guard lock(outlet_->mutex);
        outlet_->statusLog = nullptr;
        // Lines still queued to it are dropped with it.
        delete outlet_->relay;
        outlet_->relay = nullptr;
    }
    if (!thread_)
        return;
    if (stuck_) {
        // The thread waits for the disk. It ends after the calls queued
        // before, whenever the disk lets it, and takes itself away.
        QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
        record::handTo(worker_, [thread = thread_] { thread->quit(); });
        return;
    }
    thread_->quit();
    thread_->wait();
    delete thread_;
}

void RecordThread::withPlaces() {
    post(worker_, [](record::RaceRecord& record) { record.withPlaces(); });
}

void RecordThread::startRace() {
    post(worker_, [](record::RaceRecord& record) { record.startRace(); });
}

void RecordThread::lap(const timing::LapEvent& passage) {
    // Switched off, no one drove it, or no session of the evening takes
    // it: not recorded. A session's file holds only what its
    // classification is redone from.
    if (!worker_ || !passage.counted || passage.outsideSession)
        return;
    post(worker_, [passage](record::RaceRecord& record) { record.passage(passage); });
}

void RecordThread::tick(const timing::TickEvent& tick) {
    if (!worker_ || tick.race.finals.empty())
        return;
    post(worker_,
         [finals = tick.race.finals](record::RaceRecord& record) { record.places(finals); });
}

void RecordThread::reset(const timing::ResetEvent& reset) {
    // Between the sessions of an evening no race begins: the file of the
    // session that ended stays open for what is added to its result (a
    // penalty after the end), and no other file is started.
    if (reset.outsideSession)
        return;
    endRace(reset.ended);
    if (reset.session)
        post(worker_,
             [kind = *reset.session](record::RaceRecord& record) { record.startSession(kind); });
    else
        startRace();
}

void RecordThread::marks(std::vector<timing::SessionMark> marks) {
    if (marks.empty())
        return;
    post(worker_, [marks = std::move(marks)](record::RaceRecord& record) {
        for (const timing::SessionMark& mark : marks)
            record.mark(mark);
    });
}

void RecordThread::closing(const timing::Race& race) {
    endRace(race);
}

void RecordThread::endRace(timing::Race race) {
    if (race.brokenOff()) {
        abort();
        return;
    }
    // After the winner every place is final now: nobody finishes any more.
    const std::vector<timing::FinalPlace> finals = race.close().finals;
    if (worker_ && !finals.empty())
        post(worker_, [finals](record::RaceRecord& record) { record.places(finals); });
}

void RecordThread::abort() {
    post(worker_, [](record::RaceRecord& record) { record.abort(); });
}

namespace {

// Hands call over and waits for it to be done, at most limit.
bool callAndWait(RecordWorker* worker, const std::function<void(record::RaceRecord&)>& call,
                 milliseconds limit) {
    if (!worker)
        return true;
    const auto done = std::make_shared<QSemaphore>();
    post(worker, [done, call](record::RaceRecord& record) {
        call(record);
        done->release();
    });
    return done->tryAcquire(1, int(limit.count()));
}

} // namespace

bool RecordThread::caughtUp(milliseconds limit) {
    return callAndWait(
        worker_, [](record::RaceRecord&) {}, limit);
}

void RecordThread::finish() {
    if (stuck_ || callAndWait(
                      worker_, [](record::RaceRecord& record) { record.finish(); }, ClosePatience))
        return;
    stuck_ = true;
    const std::lock_guard lock(outlet_->mutex);
    if (outlet_->statusLog)
        reportRecordFailure(*outlet_->statusLog,
                            "Ordner " + folder_ +
                                " antwortet nicht; die letzten Zeilen sind vielleicht nicht "
                                "geschrieben");
}

std::unique_ptr<RecordThread> makeRaceRecord(const std::string& folder, LogPane& statusLog) {
    return std::make_unique<RecordThread>(folder, statusLog);
}

bool TForm1::recordCaughtUp(milliseconds limit) const {
    return raceRecord_->caughtUp(limit);
}
