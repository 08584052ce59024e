#include "history/HistoryThread.h"

#include "history/HistoryWriter.h"
#include "record/HandedCall.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace history {

using std::chrono::milliseconds;

// Where the thread's answers go: the owner's thread, while the owner is
// there. The owner's receiver is an object of its thread; once it lets go,
// nothing is queued to it any more. Calls between the threads go as the
// race record's do (record::handTo), so that a thread checker sees their
// order.
struct HistoryOutlet {
    std::mutex mutex;
    record::CallTaker* receiver = nullptr;
    HistoryThread::Report report;
    HistoryThread::Loaded loaded;

    void say(const std::string& line) {
        const std::lock_guard lock(mutex);
        if (receiver && report)
            record::handTo(receiver, [report = report, line] { report(line); });
    }
    void give(std::vector<timing::LapMark> bests, int asked) {
        const std::lock_guard lock(mutex);
        if (receiver && loaded)
            record::handTo(receiver, [loaded = loaded, bests = std::move(bests), asked] {
                loaded(bests, asked);
            });
    }

    // The changes handed over, waiting for the records' thread. The tick
    // only appends them under a lock; the thread is woken once per batch,
    // since a queued call for each passage would cost the tick more than
    // the rest of the view.
    std::mutex inboxMutex;
    std::deque<Change> inbox;
    bool armed = false; // the thread has been woken for the waiting changes

    // True when the thread is to be woken. While a disk holds the thread,
    // the inbox keeps as many as the writer does; over that the oldest
    // passage goes, as there.
    bool put(Change change) {
        const std::lock_guard lock(inboxMutex);
        if (inbox.size() >= HistoryWriter::MaxPending) {
            const auto oldest = std::find_if(inbox.begin(), inbox.end(), [](const Change& c) {
                return std::holds_alternative<Passage>(c);
            });
            if (oldest != inbox.end())
                inbox.erase(oldest);
        }
        inbox.push_back(std::move(change));
#if defined(OVALIS_THREAD_CHECK)
        // The thread checker is told the order the lock gives, as for the
        // handed calls: it did not see it on its own beside Qt's threads.
        __tsan_release(static_cast<void*>(&inbox));
#endif
        return !std::exchange(armed, true);
    }
    std::deque<Change> take() {
        std::deque<Change> taken;
        const std::lock_guard lock(inboxMutex);
#if defined(OVALIS_THREAD_CHECK)
        __tsan_acquire(static_cast<void*>(&inbox));
#endif
        taken.swap(inbox);
        armed = false;
        return taken;
    }
};

class HistoryWorker : public record::CallTaker {
public:
    HistoryWorker(std::filesystem::path folder, std::string track,
                  std::shared_ptr<HistoryOutlet> outlet)
        : batch_(new QTimer(this)), outlet_(std::move(outlet)),
          writer_(std::move(folder), std::move(track),
                  [outlet = outlet_](const std::string& line) { outlet->say(line); }) {
        batch_->setSingleShot(true);
        connect(batch_, &QTimer::timeout, this, [this] { write(); });
    }

    void start() {
        if (writer_.open())
            outlet_->give(writer_.bests(), 0);
    }
    // Changes wait: the first after a write starts the second they wait;
    // the ones during that second join it.
    void arm() {
        if (!batch_->isActive())
            batch_->start(HistoryThread::BatchInterval);
    }
    void write() {
        takeChanges();
        if (!flush())
            batch_->start(HistoryThread::BatchInterval); // a failed write is tried again
    }
    bool writeNow() {
        batch_->stop();
        takeChanges();
        const bool done = flush();
        if (!done)
            batch_->start(HistoryThread::BatchInterval);
        return done;
    }

private:
    void takeChanges() {
        std::deque<Change> changes = outlet_->take();
        if (!writer_.isOpen())
            return; // a database that stays closed drops them
        for (Change& change : changes) {
            if (const auto* strike = std::get_if<Strike>(&change); strike && strike->asked > 0)
                owed_ = strike->asked;
            writer_.add(std::move(change));
        }
    }
    // The figures a strike asked for are read once it is in the file, with
    // everything handed over before it; a failed write owes them until one
    // succeeds.
    bool flush() {
        const bool done = writer_.flush();
        if (done && owed_ > 0)
            outlet_->give(writer_.bests(), std::exchange(owed_, 0));
        return done;
    }

    QTimer* batch_;
    std::shared_ptr<HistoryOutlet> outlet_;
    HistoryWriter writer_;
    int owed_ = 0; // the latest strike's number whose figures are owed
};

namespace {

void post(HistoryWorker* worker, std::function<void(HistoryWorker&)> call) {
    if (!worker)
        return;
    record::handTo(worker, [worker, call = std::move(call)] { call(*worker); });
}

bool callAndWait(HistoryWorker* worker, const std::function<void(HistoryWorker&)>& call,
                 milliseconds limit) {
    if (!worker)
        return true;
    const auto done = std::make_shared<QSemaphore>();
    post(worker, [done, call](HistoryWorker& w) {
        call(w);
        done->release();
    });
    return done->tryAcquire(1, int(limit.count()));
}

} // namespace

HistoryThread::HistoryThread(std::filesystem::path folder, std::string track, Report report,
                             Loaded loaded)
    : outlet_(std::make_shared<HistoryOutlet>()) {
    // The receiver lives on this thread and goes with this object.
    auto* receiver = new record::CallTaker;
    outlet_->receiver = receiver;
    outlet_->report = std::move(report);
    outlet_->loaded = std::move(loaded);
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("records"));
    worker_ = new HistoryWorker(std::move(folder), std::move(track), outlet_);
    worker_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
    post(worker_, [](HistoryWorker& worker) { worker.start(); });
}

HistoryThread::~HistoryThread() {
    finish();
    record::CallTaker* receiver = nullptr;
    {
        const std::lock_guard lock(outlet_->mutex);
        receiver = outlet_->receiver;
        outlet_->receiver = nullptr;
    }
    delete receiver;
    if (stuck_) {
        // The thread waits for the disk: it ends whenever the disk lets it,
        // and takes itself away.
        QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
        record::handTo(worker_, [thread = thread_] { thread->quit(); });
        return;
    }
    thread_->quit();
    thread_->wait();
    delete thread_;
}

void HistoryThread::add(Change change) {
    const bool strike = std::holds_alternative<Strike>(change);
    const bool wake = outlet_->put(std::move(change));
    if (strike)
        post(worker_, [](HistoryWorker& worker) { worker.writeNow(); });
    else if (wake)
        post(worker_, [](HistoryWorker& worker) { worker.arm(); });
}

bool HistoryThread::caughtUp(milliseconds limit) {
    if (stuck_)
        return false;
    auto written = std::make_shared<bool>(false);
    const bool answered = callAndWait(
        worker_, [written](HistoryWorker& worker) { *written = worker.writeNow(); }, limit);
    return answered && *written;
}

bool HistoryThread::finish() {
    if (finished_)
        return !stuck_;
    finished_ = true;
    if (callAndWait(
            worker_, [](HistoryWorker& worker) { worker.writeNow(); }, ClosePatience))
        return true;
    stuck_ = true;
    return false;
}

} // namespace history
