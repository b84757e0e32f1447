// Parsing a result page of the board and reading what a run reads from it.
#include "bench/samplepage.h"
#include "lib/json.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

using namespace lib;

namespace {

// Every value a run reads from a page: the result set and each vacancy's members.
qint64 readPage(const lib::json::Value& root) {
    // Numbers and text lengths go into one sum, so every value read contributes to a result the
    // caller can hand to DoNotOptimize. The sum itself means nothing.
    qint64 sum = root.integer("metadata.resultset.count") + root.integer("metadata.resultset.offset") +
                 root.integer("metadata.resultset.limit");
    const lib::json::Array vacancies = root.array("vacancies");
    for (qsizetype i = 0; i < vacancies.size(); ++i) {
        const lib::json::Value item = vacancies.at(i);
        const lib::json::Value contact = item.member("contact");
        // The braces build all fourteen strings before the first length is added, so each vacancy
        // pays for every one of them.
        for (const QString& text :
             {item.text("id"), item.text("canonical_url"), item.text("header"), item.text("company.title"),
              item.text("salary"), item.text("add_date"), item.text("mod_date"), item.text("views"),
              item.text("working_type.title"), contact.text("address"), item.text("description"),
              contact.text("name"), contact.text("email"), contact.text("url")})
            sum += text.size();
        // Phones are a nested list, so a vacancy with three of them costs three more text reads,
        // and one with an empty list costs none.
        const lib::json::Array phones = contact.array("phones");
        for (qsizetype p = 0; p < phones.size(); ++p)
            sum += phones.at(p).text("phone").size();
    }
    return sum;
}

// Times parsing alone. The page is built before the loop and stays out of the measurement, while
// the document is created and destroyed inside it, so freeing it counts too.
void parseOnly(benchmark::State& state, Cyrillic cyrillic) {
    const QByteArray bytes = SamplePage(cyrillic);
    for (auto _ : state) {
        const lib::json::Document document = lib::json::Document::parse(bytes);
        benchmark::DoNotOptimize(document.root().exists());
    }
    // Total input bytes let the library report throughput: 1,000 iterations over a 50,000-byte
    // page count as 50,000,000 bytes.
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["page_bytes"] = double(bytes.size());
}

// Differs from parseOnly only in calling readPage, so the gap between their times on the same page
// is roughly the cost of reading the values.
void parseAndRead(benchmark::State& state, Cyrillic cyrillic) {
    const QByteArray bytes = SamplePage(cyrillic);
    for (auto _ : state) {
        const lib::json::Document document = lib::json::Document::parse(bytes);
        benchmark::DoNotOptimize(readPage(document.root()));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["page_bytes"] = double(bytes.size());
}

// Each function runs on both spellings of the page; the second argument becomes part of the
// reported name, as in parseOnly/utf8Page.
BENCHMARK_CAPTURE(parseOnly, utf8Page, Cyrillic::Raw);
BENCHMARK_CAPTURE(parseAndRead, utf8Page, Cyrillic::Raw);
BENCHMARK_CAPTURE(parseOnly, escapedPage, Cyrillic::Escaped);
BENCHMARK_CAPTURE(parseAndRead, escapedPage, Cyrillic::Escaped);

} // namespace

BENCHMARK_MAIN();
