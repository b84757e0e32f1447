// One request on one libcurl easy handle: the fixed request settings, the
// body read into memory (gzip and deflate undone here), the read time-out and
// what the answer means. Used by the fetcher, which drives several of them
// over one multi handle; not thread-safe on its own.
#pragma once

#include "lib/failure.h"
#include "scraper/fetcher.h"
#include "scraper/httpclient.h"
#include "scraper/proxy.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include <curl/curl.h>

namespace scraper::detail {

class Inflater;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// Initialises libcurl once for the process.
void InitCurlOnce();

// The system's certificate bundle followed by the PEM file, for
// CURLOPT_CAINFO_BLOB; or why the file cannot serve.
std::variant<QByteArray, QString> TrustedRootsWith(const QString& caFile);

class Transfer {
public:
    // An easy handle with the fixed settings, sharing cookies, DNS and TLS
    // sessions through share (may be null). Raises lib::Failure when libcurl
    // refuses a setting.
    Transfer(const HttpOptions& options, CURLSH* share, curl_slist* headers, const QByteArray& caBundle);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* handle() const { return easy_.get(); }
    const QString& url() const { return url_; }

    // Apply to the requests begun after them.
    void setProxy(const ProxySetting& proxy); // none when !proxy.use
    void setReferer(const QString& url);

    // Sets the URL and forgets the last request's state.
    void begin(const QString& url);
    // How long the transfer loop may wait before looking at this request
    // again, or the failure when its read time-out has passed.
    std::variant<int, lib::Failure> nextCheck();
    // The answer, or why there is none, once libcurl has ended the request
    // with result.
    std::variant<FetchAnswer, lib::Failure> finish(CURLcode result);

private:
    template <typename T> void setOption(CURLoption option, T value);
    QString curlError(CURLcode code) const;

    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static int onNewSocket(void* self, curl_socket_t, curlsocktype);
    static int onRequestReady(void* self, char*, char*, int, int);

    const HttpOptions& options_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    std::array<char, CURL_ERROR_SIZE> errorText_{};
    QString url_;
    QByteArray target_;

    // State of the request in flight.
    QByteArray body_;
    bool bodyTooLarge_ = false;
    QString decodeError_;
    QByteArray reason_;
    QByteArray retryAfter_;      // of the answer whose headers came last
    QByteArray contentEncoding_; // of the answer whose headers came last
    bool decoderChosen_ = false;
    std::unique_ptr<Inflater> inflater_;
    bool awaitingData_ = false; // connected and request sent: the read time-out runs
    std::chrono::steady_clock::time_point lastData_;
    curl_off_t bytesSeen_ = -1;
    bool requestSent_ = false;    // on this request's current hop
    bool answerBegun_ = false;    // a header of the answer to the last sending came
    bool diedUnanswered_ = false; // the connection closed before any answer
    bool proxied_ = false;
};

} // namespace scraper::detail
