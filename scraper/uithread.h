// Calls from the job's worker thread onto the UI thread.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#define TRUDOMIR_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TRUDOMIR_TSAN 1
#endif
#endif

#ifdef TRUDOMIR_TSAN
#include <sanitizer/tsan_interface.h>

namespace scraper::uithread_detail {

// Qt hands a queued call to the UI thread through futexes ThreadSanitizer
// cannot see. The call object tells it instead: what the worker wrote before
// the call was made is seen by the call, and what the call did is seen by
// whoever destroys it (the waiting worker, for a blocking call).
inline char handOver;

template <typename Fn> class Announced {
public:
    explicit Announced(Fn fn) : fn_(std::move(fn)) { __tsan_release(&handOver); }
    Announced(Announced&& other) noexcept : fn_(std::move(other.fn_)) { __tsan_release(&handOver); }
    Announced(const Announced&) = delete;
    Announced& operator=(const Announced&) = delete;
    Announced& operator=(Announced&&) = delete;
    ~Announced() { __tsan_acquire(&handOver); }

    void operator()() {
        __tsan_acquire(&handOver);
        fn_();
        __tsan_release(&handOver);
    }

private:
    Fn fn_;
};

} // namespace scraper::uithread_detail
#endif

namespace scraper {

// Runs fn on the application's thread: queued (the caller goes on) or
// Qt::BlockingQueuedConnection (the caller waits until fn has returned).
template <typename Fn> void InvokeOnUiThread(Fn fn, Qt::ConnectionType type) {
#ifdef TRUDOMIR_TSAN
    QMetaObject::invokeMethod(QCoreApplication::instance(), uithread_detail::Announced<Fn>(std::move(fn)),
                              type);
#else
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), type);
#endif
}

} // namespace scraper
