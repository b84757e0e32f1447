// The store's own cost: a run's pages of 25 vacancies, each committed as the
// run keeps it, into a fresh store (WAL, synchronous=NORMAL) in a temporary folder.
#include "bench/samplepage.h"
#include "lib/json.h"
#include "scraper/columns.h"
#include "scraper/extract.h"
#include "store/vacancystore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace scraper;

namespace {

// The 25 vacancies of the sample page as a run keeps them.
ColumnLists SamplePageRows() {
    const QByteArray bytes = SamplePage(Cyrillic::Raw);
    const lib::json::Document document = lib::json::Document::parse(bytes);
    const lib::json::Array vacancies = document.root().array("vacancies");
    ColumnLists rows;
    for (qsizetype i = 0; i < vacancies.size(); ++i) {
        VacancyRecord record = ReadVacancyItem(vacancies.at(i), QStringLiteral("https://trudomir.example"));
        ReadContactValues(record, vacancies.at(i));
        AppendRecord(rows, std::move(record));
    }
    return rows;
}

// 400 pages: the 9,975 vacancies of the capped run.
void commitPages(benchmark::State& state) {
    const ColumnLists page = SamplePageRows();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        store::OpenedStore opened = store::OpenStore(dir.filePath(store::kStoreFileName));
        const qint64 run = opened.store->beginRun(RunSettings{}, QDateTime::currentDateTime());
        state.ResumeTiming();
        for (int p = 0; p < 400; ++p)
            opened.store->commitPage(run, page, qsizetype{p} * page.Data_VacID.size(),
                                     QStringLiteral("next"));
        opened.store.reset(); // closing writes the last pages back into the file
    }
    state.SetItemsProcessed(state.iterations() * 400 * page.Data_VacID.size());
}
BENCHMARK(commitPages)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
