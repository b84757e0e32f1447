#include "store/keeprun.h"

#include <utility>

#include "lib/counted.h"
#include "lib/failure.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace store {

namespace {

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
// Both threads keep the run's priority: on a busy machine a thread of the idle
// class gets the processor only when nothing else wants it, seconds behind the
// run, and a page not yet written is one a kill loses; the run also waits for
// the write-back at its end and while the log starts over. What they take of
// the processor is small beside the run's: most of it is waiting for the disk.
class PageWriter {
public:
    // A failure given here is the store's before the first page: no page is written.
    PageWriter(std::shared_ptr<TVacancyStore> store, qint64 run, QString failure)
        : store_(std::move(store)), run_(run), failure_(std::move(failure)), thread_([this] { write(); }),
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
        handed_ = true;
        changed_.wait(lock, [this] { return !pending_ || !failure_.isEmpty(); });
        if (failure_.isEmpty())
            pending_ = Page{std::move(page), position, nextUrl, std::exchange(plan_, std::nullopt)};
        changed_.notify_all();
        return failure_;
    }

    // Waits until every page handed over is written, and the log emptied
    // after the last; returns why a page could not be written.
    QString flush() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock,
                      [this] { return !writing_ && ((!pending_ && !emptyLog_) || !failure_.isEmpty()); });
        return failure_;
    }

    TVacancyStore& store() { return *store_; }

    // Whether a page was handed over, kept or not.
    bool handedAny() {
        const std::lock_guard lock(mutex_);
        return handed_;
    }

    // The plan goes with the next page handed over.
    void notePlan(const QString& plan) {
        const std::lock_guard lock(mutex_);
        plan_ = plan;
    }

private:
    struct Page {
        scraper::ColumnLists rows;
        qsizetype position;
        QString nextUrl;
        std::optional<QString> plan; // none: as before
    };

    void write() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return (pending_ && !paused_) || quit_; });
            if (!pending_)
                return;
            const Page page = std::move(*pending_);
            pending_.reset();
            // A page after one that failed would leave a gap the run's progress skips.
            if (!failure_.isEmpty()) {
                changed_.notify_all();
                continue;
            }
            writing_ = true;
            changed_.notify_all();
            lock.unlock();
            const QString failure =
                store_->commitPage(run_, page.rows, page.position, page.nextUrl, page.plan);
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
                store_->settleRun(run_);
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
    std::optional<QString> plan_;
    bool writing_ = false;
    bool handed_ = false;
    bool quit_ = false;
    QString failure_;
    int pagesAtWriteBack_ = 0;
    bool writeBackDue_ = false;
    bool emptyLog_ = false; // from the last page until the log is emptied
    bool paused_ = false;   // the writer waits for the log to be started over
    std::thread thread_;
    std::thread writeBackThread_;
};

// The run goes without the store: its first page reports why, as a store failing mid-run does.
RunHooks Without(const QString& why) {
    RunHooks hooks;
    hooks.keepPage = [why](const scraper::ColumnLists&, qsizetype, const QString&) { return why; };
    return hooks;
}

// before: the state of the run this start continues; none for a new run.
RunHooks Keep(const std::shared_ptr<TVacancyStore>& store, qint64 run, std::optional<RunState> before) {
    if (run == 0)
        return Without(store->failure());
    RunHooks hooks;
    QString failure;
    // Reading every id the store holds takes long in a store of many runs.
    const std::optional<bool> onlyNew = store->collectsOnlyNew(run);
    if (!onlyNew)
        failure = store->failure();
    else if (*onlyNew) {
        if (std::optional<QSet<QString>> ids = store->knownIds(run))
            hooks.knownIds = std::move(*ids);
        else
            failure = store->failure();
    }
    auto writer = std::make_shared<PageWriter>(store, run, failure);
    hooks.keepPage = [writer](const scraper::ColumnLists& rows, qsizetype firstRow, const QString& nextUrl) {
        return writer->keep(RowsFrom(rows, firstRow), firstRow, nextUrl);
    };
    hooks.notePlan = [writer](const QString& plan) { writer->notePlan(plan); };
    hooks.runClosed = [writer, run, before](const scraper::RunOutcome& outcome, bool rowsLost) {
        writer->flush();
        // Should the store not take the end, the next start tells this run from one cut short.
        writer->store().endRun(run, EndState(outcome, before, writer->handedAny(), rowsLost),
                               QDateTime::currentDateTime());
    };
    return hooks;
}

} // namespace

RunState EndState(const scraper::RunOutcome& outcome, std::optional<RunState> before, bool keptPage,
                  bool rowsLost) {
    using scraper::RunEnd;
    switch (outcome.end) {
    case RunEnd::Reached:
    case RunEnd::Stopped:
        // Rows saved nowhere are to be saved later, however the run ended.
        if (rowsLost)
            return RunState::Unsaved;
        return outcome.end == RunEnd::Reached ? RunState::Finished : RunState::Stopped;
    case RunEnd::Refused:
    case RunEnd::Halted:
        // One that could not start is as it was before it: a new one as if it had never run.
        if (!keptPage)
            return before.value_or(RunState::Refused);
        break;
    case RunEnd::GaveUp:
    case RunEnd::Failed:
        break;
    }
    return RunState::Unfinished;
}

RunHooks KeepRun(const std::shared_ptr<TVacancyStore>& store, qint64 run) {
    return Keep(store, run, std::nullopt);
}

RunHooks ContinueRun(const std::shared_ptr<TVacancyStore>& store, const UnfinishedRun& run,
                     scraper::ColumnLists& rows) {
    // Without its rows it cannot go on from its page: it begins anew without the store.
    QString why = store->resumeRun(run.id);
    if (why.isEmpty())
        why = store->loadRows(run.id, rows);
    if (!why.isEmpty())
        return Without(why);
    RunHooks hooks = Keep(store, run.id, run.state);
    hooks.resumeUrl = run.nextUrl;
    hooks.resumePlan = run.plan;
    return hooks;
}

QString UnfinishedNote(const UnfinishedRun& run) {
    switch (run.state) {
    case RunState::StoreFailed:
        return QStringLiteral("; база отказала посреди сбора, а файл результатов, сохранённый в его конце, "
                              "уже содержит все его вакансии");
    case RunState::Unsaved:
        return QStringLiteral("; его вакансии не сохранены в файл");
    default:
        return {};
    }
}

QString RunDescription(const scraper::RunSettings& settings) {
    QStringList parts;
    if (settings.mode == scraper::Mode::Company) {
        parts.append(QStringLiteral("компания %1").arg(settings.companyId.trimmed()));
    } else {
        QStringList names;
        for (const QString& line : settings.categories)
            names.append(line.section(u'=', 0, 0).trimmed());
        parts.append(names.isEmpty() ? QStringLiteral("все рубрики") : names.join(QLatin1String(", ")));
        if (const QString keyword = settings.keyword.trimmed(); !keyword.isEmpty())
            parts.append(QStringLiteral("«%1»").arg(keyword));
        static const QString kPeriods[] = {QStringLiteral("весь период"), QStringLiteral("сутки"),
                                           QStringLiteral("3 дня"), QStringLiteral("неделя"),
                                           QStringLiteral("месяц")};
        parts.append(kPeriods[static_cast<int>(settings.period)]);
        if (settings.employer == scraper::Employer::Direct)
            parts.append(QStringLiteral("прямые работодатели"));
        else if (settings.employer == scraper::Employer::Agency)
            parts.append(QStringLiteral("кадровые агентства"));
    }
    if (settings.cards)
        parts.append(QStringLiteral("с карточками"));
    if (settings.onlyNew)
        parts.append(QStringLiteral("только новые"));
    return parts.join(QLatin1String("; "));
}

QString ContinueQuestion(const UnfinishedRun& run) {
    if (run.state == RunState::Unsaved)
        return QStringLiteral("Прошлый сбор от %1 (%2) не сохранил собранное в файл: %3. Продолжить его?")
            .arg(run.started.toString(QStringLiteral("dd.MM.yyyy HH:mm")), RunDescription(run.settings),
                 lib::VacanciesText(run.vacancies));
    return QStringLiteral("Прошлый сбор от %1 (%2) прерван: собрано %3%4. Продолжить его?")
        .arg(run.started.toString(QStringLiteral("dd.MM.yyyy HH:mm")), RunDescription(run.settings),
             lib::VacanciesText(run.vacancies), UnfinishedNote(run));
}

QString ResumeNote(const UnfinishedRun& run) {
    return QStringLiteral("Продолжаем прерванный сбор от %1: в нём уже %2%3")
        .arg(run.started.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), lib::VacanciesText(run.vacancies),
             UnfinishedNote(run));
}

} // namespace store
