// A run kept in a real store and stopped in the middle of a page: what the
// export holds, the store holds, so the next run that skips what earlier runs
// kept does not deliver those rows again; and the run continued from there
// keeps the rows of a run never stopped. So does one a failure ended.
#include "scraper/columns.h"
#include "store/keeprun.h"
#include "store/vacancystore.h"
#include "tests/scraper/job_harness.h"
#include "tests/support/qt_printers.h"
#include "tools/board/query.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <utility>

namespace {

QList<QStringList> Columns(const scraper::ColumnLists& rows) {
    QList<QStringList> columns;
    for (const scraper::Column& c : scraper::kColumns)
        columns.append(rows.*c.list);
    return columns;
}

// The store's part of a run, wired as the window and the runner wire it.
void KeepIn(TScraper& job, store::RunHooks hooks) {
    job.KeepPage = std::move(hooks.keepPage);
    job.RunClosed = [closed = std::move(hooks.runClosed)](const scraper::RunOutcome& outcome) {
        closed(outcome, false);
    };
    job.KnownIds = std::move(hooks.knownIds);
    job.ResumeUrl = std::move(hooks.resumeUrl);
    job.PlanState = std::move(hooks.resumePlan);
}

class StoppedRun : public testing::Test {
protected:
    void SetUp() override {
        board::Options options;
        options.data.vacancies = 3000;
        server_ = std::make_unique<board::Server>(options);
        server_->start();
        filter_.roles = {server_->data().catalogue.categories.front().id};
        for (const std::uint32_t i : board::selectVacancies(server_->data(), filter_))
            ids_.append(QString::number(server_->data().vacancies[i].id));
        ASSERT_GT(ids_.size(), 30);
    }

    // The store in a folder of its own.
    std::shared_ptr<store::TVacancyStore> openStore(const QTemporaryDir& dir) {
        store::OpenedStore opened = store::OpenStore(dir.filePath(store::kStoreFileName));
        EXPECT_TRUE(opened.store) << opened.message.toStdString();
        return std::move(opened.store);
    }

    void setUp(JobRun& run, int connections) const {
        run.settings.period = scraper::Period::All;
        run.settings.cards = true;
        run.settings.categories = {QString::number(filter_.roles.front())};
        run.settings.connections = connections;
    }

    // The stored run continued to its end: the rows it exported.
    scraper::ColumnLists continueRun(const std::shared_ptr<store::TVacancyStore>& store,
                                     const store::UnfinishedRun& stored, int connections) {
        JobRun run(*server_);
        setUp(run, connections);
        run.beforeStart = [&](TScraper& job) { KeepIn(job, store::ContinueRun(store, stored, job)); };
        run.start();
        EXPECT_TRUE(run.waitEnd());
        EXPECT_EQ(run.outcome.end, scraper::RunEnd::Reached);
        return run.data;
    }

    scraper::ColumnLists uninterrupted(int connections) {
        JobRun run(*server_);
        setUp(run, connections);
        run.start();
        EXPECT_TRUE(run.waitEnd());
        return run.data;
    }

    std::unique_ptr<board::Server> server_;
    board::SearchFilter filter_;
    QStringList ids_;
};

TEST_F(StoppedRun, theStoreHoldsEveryRowTheExportHoldsAndTheRunGoesOnFromThePageItCut) {
    for (const int connections : {1, 4}) {
        SCOPED_TRACE(connections);
        // The fifth card of the second page stalls until the stop.
        const QString stalled = ids_.at(29);
        server_->addFailRule({"/api/v1/vacancies/" + stalled.toStdString(), 1, board::Fault::Stall, 0});
        board::Behavior behavior = server_->behavior();
        behavior.stallMs = 20000;
        server_->setBehavior(behavior);

        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::shared_ptr<store::TVacancyStore> store = openStore(dir);
        ASSERT_TRUE(store);
        const qint64 stored = store->beginRun({}, QDateTime::currentDateTime());

        JobRun run(*server_);
        setUp(run, connections);
        run.beforeStart = [&](TScraper& job) { KeepIn(job, store::KeepRun(store, stored)); };
        run.start();
        ASSERT_TRUE(
            WaitUntil([&] { return run.log().contains(QStringLiteral("Загружаем ") + stalled); }, 20000));
        run.stop();
        ASSERT_TRUE(run.waitEnd(10000));

        EXPECT_EQ(run.outcome.end, scraper::RunEnd::Stopped);
        ASSERT_EQ(run.data.Data_VacID, ids_.mid(0, 29));
        scraper::ColumnLists kept;
        store->loadRows(stored, kept);
        ASSERT_EQ(kept.Data_VacID, run.data.Data_VacID);
        EXPECT_EQ(Columns(kept), Columns(run.data));

        // Not offered at the start; continued when asked, from the page it cut,
        // that page's rows kept once.
        EXPECT_FALSE(store->latestUnfinished());
        const std::optional<store::UnfinishedRun> stopped = store->latestStopped();
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->id, stored);
        EXPECT_EQ(stopped->vacancies, 29);
        behavior.stallMs = 0;
        server_->setBehavior(behavior);
        EXPECT_EQ(Columns(continueRun(store, *stopped, connections)), Columns(uninterrupted(connections)));
        EXPECT_FALSE(store->latestStopped());
    }
}

// A failure that escapes the run leaves it to be continued, offered at the next
// start, and continuing it keeps the rows of a run that never failed.
TEST_F(StoppedRun, aRunAFailureEndedIsOfferedAndGoesOnToTheSameRows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::shared_ptr<store::TVacancyStore> store = openStore(dir);
    ASSERT_TRUE(store);
    const qint64 stored = store->beginRun({}, QDateTime::currentDateTime());

    JobRun run(*server_);
    setUp(run, 4);
    run.beforeStart = [&](TScraper& job) {
        KeepIn(job, store::KeepRun(store, stored));
        // The second page kept, the failure comes after it, past every retry
        // of a page (none expects it).
        job.KeepPage = [keep = std::move(job.KeepPage), pages = 0](const scraper::ColumnLists& rows,
                                                                   qsizetype firstRow,
                                                                   const QString& nextUrl) mutable {
            const QString failure = keep(rows, firstRow, nextUrl);
            if (++pages == 2)
                throw 2;
            return failure;
        };
    };
    run.start();
    ASSERT_TRUE(run.waitEnd());
    EXPECT_EQ(run.outcome.end, scraper::RunEnd::Failed);
    EXPECT_TRUE(
        run.log().contains(QStringLiteral("Ошибка: сбой программы, работа остановлена: неизвестная ошибка")))
        << run.log().join('\n').toStdString();

    const std::optional<store::UnfinishedRun> offered = store->latestUnfinished();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->id, stored);
    EXPECT_EQ(offered->vacancies, 50);
    EXPECT_EQ(Columns(continueRun(store, *offered, 4)), Columns(uninterrupted(4)));
    EXPECT_FALSE(store->latestUnfinished());
}

} // namespace
