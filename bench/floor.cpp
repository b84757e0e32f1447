// The floor of a run: the least any client can spend on the same requests.
// Requests every URL of a list (one a line, in order) on one kept-alive libcurl
// handle with the runner's headers, reads each whole body and keeps nothing.
// Usage: bench_floor BASE_URL URL_LIST   (the list holds paths with their queries)
#include <curl/curl.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The runner's request headers, so the board does the same work for both.
constexpr char kAcceptHeader[] = "Accept: text/html, */*";
constexpr char kUserAgent[] = "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/55.0.2883.87 Safari/537.36";
constexpr char kEncodings[] = "gzip, deflate";

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

size_t onBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

int fetchAll(const std::vector<std::string>& targets) {
    const std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, kAcceptHeader));
    const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    CURL* const curl = easy.get();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, kEncodings);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(curl, CURLOPT_PROXY, "");

    long long bytes = 0;
    long connections = 0;
    for (const std::string& url : targets) {
        body.clear();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        const CURLcode code = curl_easy_perform(curl);
        long status = 0, connects = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
        if (code != CURLE_OK || status != 200) {
            std::fprintf(stderr, "bench_floor: %s: %s (HTTP %ld)\n", url.c_str(), curl_easy_strerror(code),
                         status);
            return 1;
        }
        bytes += static_cast<long long>(body.size());
        connections += connects;
    }
    std::printf("%zu requests, %lld body bytes, %ld connection(s)\n", targets.size(), bytes, connections);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_floor BASE_URL URL_LIST\n");
        return 2;
    }
    const std::string base = argv[1];
    std::vector<std::string> targets;
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);)
        if (!line.empty())
            targets.push_back(base + line);
    if (targets.empty()) {
        std::fprintf(stderr, "bench_floor: no URL in %s\n", argv[2]);
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int status = fetchAll(targets);
    curl_global_cleanup();
    return status;
}
