#include "store/keeprun.h"

#include "lib/failure.h"
#include "scraper/scraper.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sched.h>
#endif

namespace store {

namespace {

// Storing is background work: the run's own threads go first, the store takes
// the processor time they leave (a run mostly waits for answers). The run
// waits for the store only when a page is still waiting to be written.
void LowerThisThreadsPriority() {
#ifdef Q_OS_LINUX
    const sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
#endif
}

// Log pages (16 KiB each) committed between two write-backs into the file.
constexpr int kWriteBackStep = 256;
// A log that only grows takes disk space for every page committed, and
// freeing that is most of what closing the store costs. Once this many pages
// are written back, the log starts over: the pages committed meanwhile are
// written back in a few rounds while the run goes on, and the last few while
// the writer waits.
constexpr int kStartOverPages = 1024;
constexpr int kCatchUpRounds = 3;
constexpr int kCatchUpPages = 32;

// Writes a run's pages on a thread of its own, in order, so the run goes on
// with the next page while the last one is written. At most one page waits:
// a run that gets ahead of the disk waits for it. The log is written back into
// the file on a third thread: that waits for the disk, and the pages would wait
// with it. After the run's last page the whole log is written back and emptied
// while the run saves its results.
class PageWriter {
public:
    PageWriter(std::shared_ptr<TVacancyStore> store, qint64 run)
        : store_(std::move(store)), run_(run), thread_([this] { write(); }),
          writeBackThread_([this] { writeBack(); }) {}
    ~PageWriter() {
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
        writeBackThread_.join();
    }

    // Hands a page over; returns why an earlier page could not be kept,
    // empty when all went well so far.
    QString keep(scraper::ColumnLists page, qsizetype position, const QString& nextUrl) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pending_ || !failure_.isEmpty(); });
        if (failure_.isEmpty())
            pending_ = Page{std::move(page), position, nextUrl};
        changed_.notify_all();
        return failure_;
    }

    // Waits until every page handed over is written, and the log emptied
    // after the last; returns why a page could not be written.
    QString flush() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return (!pending_ && !writing_ && !emptyLog_) || !failure_.isEmpty(); });
        return failure_;
    }

    TVacancyStore& store() { return *store_; }

private:
    struct Page {
        scraper::ColumnLists rows;
        qsizetype position;
        QString nextUrl;
    };

    void write() {
        LowerThisThreadsPriority();
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return (pending_ && !paused_) || quit_; });
            if (!pending_)
                return;
            const Page page = std::move(*pending_);
            pending_.reset();
            writing_ = true;
            changed_.notify_all();
            lock.unlock();
            QString failure;
            try {
                store_->commitPage(run_, page.rows, page.position, page.nextUrl);
            } catch (const lib::Failure& error) {
                failure = error.text();
            }
            lock.lock();
            writing_ = false;
            if (failure_.isEmpty())
                failure_ = failure;
            const int pages = store_->logPages();
            const bool last = page.nextUrl.isEmpty();
            if (last || WriteBackDue(pages, pagesAtWriteBack_, kWriteBackStep)) {
                pagesAtWriteBack_ = pages;
                writeBackDue_ = true;
                emptyLog_ = emptyLog_ || last;
            }
            changed_.notify_all();
        }
    }

    void writeBack() {
        LowerThisThreadsPriority();
        // Opened here rather than before the run: its start does not wait for it.
        const std::unique_ptr<TLogWriteBack> log = OpenWriteBack(store_->path());
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return writeBackDue_ || quit_; });
            if (!writeBackDue_)
                return;
            writeBackDue_ = false;
            const bool all = emptyLog_;
            lock.unlock();
            if (all && log) {
                log->writeBackAll();
                // The first write to the emptied log waits for the disk: made
                // now, while the results are saved, rather than by marking the
                // run finished. Should it fail, that mark still takes the progress.
                try {
                    store_->settleRun(run_);
                } catch (const lib::Failure&) {
                }
            } else if (log)
                if (const int written = log->writeBack(); written >= kStartOverPages)
                    startLogOver(*log, written);
            lock.lock();
            if (all)
                emptyLog_ = false;
            changed_.notify_all();
        }
    }

    // The next page starts the log over once the file holds all of it.
    void startLogOver(TLogWriteBack& log, int written) {
        for (int round = 0; round < kCatchUpRounds && store_->logPages() - written > kCatchUpPages; ++round)
            written = log.writeBack();
        std::unique_lock lock(mutex_);
        paused_ = true;
        changed_.wait(lock, [this] { return !writing_; });
        lock.unlock();
        log.writeBack();
        lock.lock();
        paused_ = false;
        changed_.notify_all();
    }

    // None when the file cannot take a second connection: the store's close writes the log back.
    static std::unique_ptr<TLogWriteBack> OpenWriteBack(const QString& path) {
        try {
            return std::make_unique<TLogWriteBack>(path);
        } catch (const lib::Failure&) {
            return nullptr;
        }
    }

    const std::shared_ptr<TVacancyStore> store_;
    const qint64 run_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Page> pending_;
    bool writing_ = false;
    bool quit_ = false;
    QString failure_;
    int pagesAtWriteBack_ = 0;
    bool writeBackDue_ = false;
    bool emptyLog_ = false; // from the last page until the log is emptied
    bool paused_ = false;   // the writer waits for the log to be started over
    std::thread thread_;
    std::thread writeBackThread_;
};

} // namespace

void KeepRunIn(TScraper& job, const std::shared_ptr<TVacancyStore>& store, qint64 run) {
    // Reading every id the store holds takes long in a store of many runs.
    if (store->collectsOnlyNew(run))
        job.KnownIds = store->knownIds(run);
    auto writer = std::make_shared<PageWriter>(store, run);
    job.KeepPage = [writer](const TScraper& kept, qsizetype firstRow, const QString& nextUrl) {
        return writer->keep(RowsFrom(kept, firstRow), firstRow, nextUrl);
    };
    job.RunClosed = [writer, run](TScraper&) {
        writer->flush();
        writer->store().finishRun(run, QDateTime::currentDateTime());
    };
}

void ContinueRunIn(TScraper& job, const std::shared_ptr<TVacancyStore>& store, const UnfinishedRun& run) {
    store->loadRows(run.id, job);
    job.ResumeUrl = run.nextUrl;
    KeepRunIn(job, store, run.id);
}

QString ResumeNote(const UnfinishedRun& run) {
    return QStringLiteral("Продолжаем прерванный сбор от %1: в нём уже %2 вакансий")
        .arg(run.started.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
        .arg(run.vacancies);
}

} // namespace store
