// A small libcurl GET for the board's tests: one handle, kept alive between
// calls, with the options a test needs to see each behaviour of the board.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Runs HTTP GETs through libcurl and hands back what came of each. A Fetcher takes its options
// once and applies them to its one handle at each get(), which gathers body and headers through
// the same callback and returns a Reply by value. What the handle holds, such as an open
// connection or, if asked for, cookies, carries over to the next get(), while fetch() makes a new
// handle for its single request. A failed transfer throws nothing: its curl code is left in
// Reply::code, so that is the member to check first.
struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    std::string headers; // all header lines, lower-cased names kept as sent
    std::string effectiveUrl;
    long redirects = 0;
    std::chrono::milliseconds elapsed{0};

    // A case-sensitive search through all the header text, so a part of a value such as
    // "application/json" matches as well as a name, and a name must be spelt as the server sent
    // it.
    bool hasHeader(const std::string& line) const { return headers.find(line) != std::string::npos; }
};

struct FetchOptions {
    std::string acceptEncoding; // sent as is; empty: no header
    bool decode = true;         // let curl undo gzip/deflate
    bool follow = false;
    bool cookies = false; // keep cookies in the handle
    std::string cookie;   // a Cookie header of its own
    std::string caFile;
    std::string proxy;
    long timeoutMs = 10000;
    std::vector<std::string> headers;
};

class Fetcher {
public:
    explicit Fetcher(FetchOptions options = {}) : options_(std::move(options)), curl_(curl_easy_init()) {}

    Reply get(const std::string& url) {
        CURL* c = curl_.get();
        Reply r;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Fetcher::collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Fetcher::collect);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options_.timeoutMs);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, options_.follow ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 15L);
        // Given an encoding, curl both sends the header and unpacks the body. With decode off the
        // header goes into the hand-made list below instead, which curl does not act on, so the
        // body stays as it was sent.
        if (options_.decode && !options_.acceptEncoding.empty())
            curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, options_.acceptEncoding.c_str());
        if (options_.cookies)
            curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
        if (!options_.cookie.empty())
            curl_easy_setopt(c, CURLOPT_COOKIE, options_.cookie.c_str());
        if (!options_.caFile.empty())
            curl_easy_setopt(c, CURLOPT_CAINFO, options_.caFile.c_str());
        if (!options_.proxy.empty())
            curl_easy_setopt(c, CURLOPT_PROXY, options_.proxy.c_str());
        curl_slist* list = nullptr;
        if (!options_.decode && !options_.acceptEncoding.empty())
            list = curl_slist_append(list, ("Accept-Encoding: " + options_.acceptEncoding).c_str());
        for (const std::string& h : options_.headers)
            list = curl_slist_append(list, h.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
        const auto start = std::chrono::steady_clock::now();
        r.code = curl_easy_perform(c);
        r.elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // curl keeps the pointer to the list and does not copy it, so the handle must let go of it
        // before it is freed; the next get() reuses this handle.
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(list);
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
        curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &r.redirects);
        char* effective = nullptr;
        curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
        r.effectiveUrl = effective ? effective : "";
        return r;
    }

private:
    // curl takes any other return value than the number of bytes it passed as a write error and
    // ends the transfer.
    static size_t collect(char* data, size_t size, size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    }
    struct Cleanup {
        void operator()(CURL* c) const { curl_easy_cleanup(c); }
    };
    FetchOptions options_;
    std::unique_ptr<CURL, Cleanup> curl_;
};

inline Reply fetch(const std::string& url, FetchOptions options = {}) {
    return Fetcher(std::move(options)).get(url);
}

// One option set at a time, for readable calls: with(&FetchOptions::proxy, url).
template <class T> FetchOptions with(T FetchOptions::*member, T value, FetchOptions o = {}) {
    // T is deduced from the member and from the value, so both must have the same type: a
    // std::string member needs a std::string, not a literal. Passing an earlier result as o sets a
    // second option.
    o.*member = std::move(value);
    return o;
}
