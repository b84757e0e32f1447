// The other two hot paths of a run: reading the vacancies of a parsed page into
// records, and writing the results file at the end.
#include "bench/samplepage.h"
#include "contacts/finder.h"
#include "contacts/phones.h"
#include "lib/encoding.h"
#include "lib/json.h"
#include "output/results.h"
#include "output/xlsx.h"
#include "scraper/columns.h"
#include "scraper/extract.h"
#include "scraper/scraper.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace lib;
using namespace scraper;
using namespace output;

namespace {

const QString kSiteRoot = QStringLiteral("https://trudomir.example");
constexpr qsizetype kRows = 10000;

// What ProcessItem does with one item of a page when cards are off: the
// description's contacts looked for, the run's finder keeping the library's
// answers (the sample page's 25 items come again and again).
VacancyRecord ReadItem(const lib::json::Value& item, contacts::ContactFinder& finder) {
    VacancyRecord record = ReadVacancyItem(item, kSiteRoot);
    ReadContactValues(record, item);
    record.Phones = kPhonesNotice;
    const contacts::VacancyContacts found = finder.find({}, record.Email, record.Descr, true);
    record.PhoneList = contacts::EncodePhones(found.phones);
    record.DescrEmails = found.descriptionEmails.join(QLatin1String("; "));
    return record;
}

void extractPage(benchmark::State& state) {
    const QByteArray bytes = SamplePage(Cyrillic::Raw);
    const lib::json::Document document = lib::json::Document::parse(bytes);
    const lib::json::Array vacancies = document.root().array("vacancies");
    contacts::ContactFinder finder;
    for (auto _ : state) {
        for (qsizetype i = 0; i < vacancies.size(); ++i)
            benchmark::DoNotOptimize(ReadItem(vacancies.at(i), finder));
    }
    state.SetItemsProcessed(state.iterations() * vacancies.size());
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(extractPage);

// Parse and extraction together: the worker's whole work on one page.
void parseAndExtractPage(benchmark::State& state) {
    const QByteArray bytes = SamplePage(Cyrillic::Raw);
    qsizetype items = 0;
    contacts::ContactFinder finder;
    for (auto _ : state) {
        const lib::json::Document document = lib::json::Document::parse(bytes);
        const lib::json::Array vacancies = document.root().array("vacancies");
        for (qsizetype i = 0; i < vacancies.size(); ++i)
            benchmark::DoNotOptimize(ReadItem(vacancies.at(i), finder));
        items += vacancies.size();
    }
    state.SetItemsProcessed(items);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(parseAndExtractPage);

// A job holding kRows vacancies: the sample page's 25 over and over, each
// with its own id and, as a card run gives them, its phones as read.
struct Collected {
    QPointer<TScraper> job = TScraper::Create();
    qint64 csvBytes = 0;

    Collected() {
        const QByteArray bytes = SamplePage(Cyrillic::Raw);
        const lib::json::Document document = lib::json::Document::parse(bytes);
        const lib::json::Array vacancies = document.root().array("vacancies");
        contacts::ContactFinder finder;
        for (qsizetype row = 0; row < kRows; ++row) {
            const lib::json::Value item = vacancies.at(row % vacancies.size());
            VacancyRecord r = ReadVacancyItem(item, kSiteRoot);
            const QStringList phones = ReadContactValues(r, item);
            const contacts::VacancyContacts found = finder.find(phones, r.Email, r.Descr, true);
            r.PhoneList = contacts::EncodePhones(found.phones);
            r.DescrEmails = found.descriptionEmails.join(QLatin1String("; "));
            r.VacID = QString::number(40000000 + row);
            AppendRecord(*job, std::move(r));
        }
    }
    ~Collected() { delete job.data(); }
    Collected(const Collected&) = delete;
    Collected& operator=(const Collected&) = delete;
};

const Collected& collected() {
    static const Collected c;
    return c;
}

// The whole export of 10,000 rows into a file.
void writeResultsFile(benchmark::State& state) {
    const Collected& c = collected();
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.csv"));
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteResultsFile(*c.job, path));
    const qint64 bytes = QFile(path).size();
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(writeResultsFile)->Unit(benchmark::kMillisecond);

// The same rows without the file, with a new line and new bytes for every
// row, against WriteResultsFile's buffers kept from row to row.
void csvLinesToCp1251(benchmark::State& state) {
    const Collected& c = collected();
    qint64 bytes = 0;
    for (auto _ : state) {
        for (qsizetype i = 0; i < kRows; ++i) {
            QByteArray line;
            lib::enc::appendCp1251(line, ResultsLine(*c.job, i));
            bytes += line.size();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(csvLinesToCp1251)->Unit(benchmark::kMillisecond);

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 StatusKb(const QByteArray& key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The workbook of the same 10,000 rows, in real time (the sheet goes through
// temporary files), and the memory it takes on top of the rows at its peak.
void writeXlsxFile(benchmark::State& state) {
    const Collected& c = collected();
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("results.xlsx"));
    // The peak resident size starts again from the present one.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    const qint64 before = StatusKb("VmRSS");
    const bool cleared = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    WriteXlsxFile(*c.job, path);
    state.counters["peak_extra_MB"] = cleared ? double(StatusKb("VmHWM") - before) / 1024 : -1;
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteXlsxFile(*c.job, path));
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["file_bytes"] = double(QFile(path).size());
}
BENCHMARK(writeXlsxFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
