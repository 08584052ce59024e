// A call handed to an object that lives on another thread: posted to it as
// an event of its own, made in full before it is posted, run on the
// object's thread in the order posted (the order of the toolkit's queued
// calls), and dropped unrun if the object goes first.
//
// The toolkit's event queue takes a lock inside Qt's library, which
// ThreadSanitizer does not see where Qt is not built with it; without a word
// everything made before the post would look unordered with its use on the
// other thread. The post and the run tell it of that order, on the
// receiving object as their token. In any other build that is nothing.
// (A queued QMetaObject::invokeMethod would build its closure inside the
// library's call, after any such word: hence an event of our own.)
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define OVALIS_THREAD_CHECK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OVALIS_THREAD_CHECK 1
#endif
#endif

#if defined(OVALIS_THREAD_CHECK)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace record {

class HandedCall : public QEvent {
public:
    explicit HandedCall(std::function<void()> call) : QEvent(kind()), call_(std::move(call)) {}
    static QEvent::Type kind() {
        static const int registered = QEvent::registerEventType();
        return QEvent::Type(registered);
    }
    void run() const { call_(); }

private:
    std::function<void()> call_;
};

// An object that runs the calls handed to it, on its own thread.
class CallTaker : public QObject {
public:
    using QObject::QObject;

    // Every event handed over from another thread must be a HandedCall:
    // the order is told before the event is first looked at.
    bool event(QEvent* event) override {
#if defined(OVALIS_THREAD_CHECK)
        __tsan_acquire(static_cast<void*>(this));
#endif
        if (event->type() != HandedCall::kind())
            return QObject::event(event);
        static_cast<const HandedCall*>(event)->run();
        return true;
    }
};

inline void handTo(CallTaker* taker, std::function<void()> call) {
    auto* event = new HandedCall(std::move(call));
#if defined(OVALIS_THREAD_CHECK)
    __tsan_release(static_cast<void*>(taker));
#endif
    QCoreApplication::postEvent(taker, event);
}

} // namespace record
