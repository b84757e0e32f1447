// How fast the local board answers one kept-alive client on loopback: cards
// and search pages of 25 vacancies, the two requests a run repeats most.
// BOARD_URL=http://127.0.0.1:8080 measures a running trudomir-board instead of
// one started in-process.
#include "tools/board/board.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Target {
    std::unique_ptr<board::Server> server; // none when BOARD_URL names one
    std::string base;
    std::shared_ptr<const board::Dataset> data;
};

const Target& target() {
    static const Target t = [] {
        Target t;
        t.data = board::sharedDataset({});
        if (const char* url = std::getenv("BOARD_URL")) {
            t.base = url;
        } else {
            t.server = std::make_unique<board::Server>();
            t.server->start();
            t.base = t.server->baseUrl();
        }
        return t;
    }();
    return t;
}

size_t discard(char*, size_t size, size_t count, void* total) {
    *static_cast<std::size_t*>(total) += size * count;
    return size * count;
}

// Runs GETs of makeUrl(i) on one curl handle, so the connection is reused.
template <class MakeUrl> void getAll(benchmark::State& state, MakeUrl&& makeUrl) {
    CURL* curl = curl_easy_init();
    std::size_t bytes = 0;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    std::size_t i = 0;
    long connections = 0;
    for (auto _ : state) {
        const std::string url = makeUrl(i++);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        long status = 0, connects = 0;
        if (curl_easy_perform(curl) != CURLE_OK ||
            (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), status != 200)) {
            state.SkipWithError("request failed");
            break;
        }
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
        connections += connects;
    }
    curl_easy_cleanup(curl);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["connections"] = static_cast<double>(connections); // 1: the connection was kept alive
}

void BM_Card(benchmark::State& state) {
    const Target& t = target();
    getAll(state, [&](std::size_t i) {
        const board::Vacancy& v = t.data->vacancies[(i * 7919) % t.data->vacancies.size()];
        return t.base + "/api/v1/vacancies/" + std::to_string(v.id);
    });
}
BENCHMARK(BM_Card)->UseRealTime();

void BM_SearchPage(benchmark::State& state) {
    const Target& t = target();
    getAll(state, [&](std::size_t i) {
        return t.base +
               "/v1/"
               "collapsed_vacancies?q=&period=month&geo_id=113&rubric_filter_mode=new&order_by=orderby_date"
               "&order_dir=desc&limit=25&offset=" +
               std::to_string(25 * (i % 300));
    });
}
BENCHMARK(BM_SearchPage)->UseRealTime();

// A keyword search: the first page of each keyword costs a scan of every
// description, the later pages come from the board's cache.
void BM_KeywordSearchPage(benchmark::State& state) {
    const Target& t = target();
    getAll(state, [&](std::size_t i) {
        return t.base +
               "/v1/collapsed_vacancies?q=%D0%BA%D0%B0%D1%81%D1%81%D0%B8%D1%80&geo_id=113&limit=25&offset=" +
               std::to_string(25 * (i % 20));
    });
}
BENCHMARK(BM_KeywordSearchPage)->UseRealTime();

void BM_CompanyPage(benchmark::State& state) {
    const Target& t = target();
    getAll(state, [&](std::size_t i) {
        return t.base + "/company/view/" + std::to_string(t.data->companies[i % t.data->companies.size()].id);
    });
}
BENCHMARK(BM_CompanyPage)->UseRealTime();

// The board's own work per card and per search page, without the network.
void BM_CardJsonOnly(benchmark::State& state) {
    const auto data = board::sharedDataset({});
    std::size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const std::string card =
            board::cardJson(*data, data->vacancies[(i++ * 7919) % data->vacancies.size()]);
        bytes += card.size();
        benchmark::DoNotOptimize(card.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_CardJsonOnly);

} // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
