// A run kept in a real store and stopped in the middle of a page: what the
// export holds, the store holds, so the next run that skips what earlier runs
// kept does not deliver those rows again.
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

TEST(StoppedRun, theStoreHoldsEveryRowTheExportHoldsWhenAStopCutsAPageShort) {
    board::Options options;
    options.data.vacancies = 3000;
    board::Server server(options);
    server.start();
    board::SearchFilter filter;
    filter.roles = {server.data().catalogue.categories.front().id};
    const std::vector<std::uint32_t> found = board::selectVacancies(server.data(), filter);
    ASSERT_GT(found.size(), 30u);
    QStringList ids;
    for (const std::uint32_t i : found)
        ids.append(QString::number(server.data().vacancies[i].id));
    // The fifth card of the second page stalls until the stop.
    const QString stalled = ids.at(29);
    server.addFailRule({"/api/v1/vacancies/" + stalled.toStdString(), 1, board::Fault::Stall, 0});
    board::Behavior behavior = server.behavior();
    behavior.stallMs = 20000;
    server.setBehavior(behavior);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    store::OpenedStore opened = store::OpenStore(dir.filePath(store::kStoreFileName));
    ASSERT_TRUE(opened.store) << opened.message.toStdString();
    const std::shared_ptr<store::TVacancyStore> store = std::move(opened.store);
    const qint64 stored = store->beginRun({}, QDateTime::currentDateTime());

    JobRun run(server);
    run.settings.period = scraper::Period::All;
    run.settings.cards = true;
    run.settings.categories = {QString::number(filter.roles.front())};
    // One card at a time: the stall holds every card after it.
    run.settings.connections = 1;
    run.beforeStart = [&](TScraper& job) {
        store::RunHooks hooks = store::KeepRun(store, stored);
        job.KeepPage = std::move(hooks.keepPage);
        job.RunClosed = std::move(hooks.runClosed);
        job.KnownIds = std::move(hooks.knownIds);
    };
    run.start();
    ASSERT_TRUE(WaitUntil([&] { return run.log().contains(QStringLiteral("Загружаем ") + stalled); }, 20000));
    run.stop();
    ASSERT_TRUE(run.waitEnd(10000));

    EXPECT_EQ(run.outcome.end, scraper::RunEnd::Stopped);
    ASSERT_EQ(run.data.Data_VacID, ids.mid(0, 29));
    scraper::ColumnLists kept;
    store->loadRows(stored, kept);
    ASSERT_EQ(kept.Data_VacID, run.data.Data_VacID);
    EXPECT_EQ(Columns(kept), Columns(run.data));
}

} // namespace
