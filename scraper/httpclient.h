// The HTTP client of each city lookup, one request at a time (the fetcher with
// one connection, kept for the client's life so it is reused), and the
// settings and answer helpers every request shares.
#pragma once

#include "lib/failure.h"
#include "scraper/proxy.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace scraper {

// A board address as typed in board.ini or on the command line: blanks and
// trailing "/" dropped; none unless it is an http:// or https:// URL with a host.
std::optional<QString> BoardRoot(const QString& text);

// Where the board lives and which extra certificates to trust; built-in
// defaults, overridden by board.ini next to the executable.
struct BoardConfig {
    QString SiteRoot = QStringLiteral("https://trudomir.ru");
    QString ApiRoot = QStringLiteral("https://api.trudomir.ru");
    QString CaFile;            // PEM, trusted besides the system's roots; empty for none
    bool RootsFromIni = false; // board.ini gave SiteRoot or ApiRoot

    // Reads "[board]" SiteRoot, ApiRoot and CaFile from dir/board.ini when it
    // exists; a relative CaFile is taken relative to dir. A root that is not
    // a board address (BoardRoot) is ignored: the default stays.
    static BoardConfig load(const QString& dir);
};

// The line a run's log begins with when board.ini sends it to another site
// than the built-in one ("Сайт: https://127.0.0.1:8443 (из board.ini)", the
// API's address too when it is another), so a forgotten file is seen at
// once; empty otherwise.
QString BoardNote(const BoardConfig& board);

// Largest body a request accepts (after gzip/deflate is undone), so that a
// hostile or broken answer cannot exhaust memory; far above any real page.
inline constexpr qint64 kMaxHttpBodyBytes = 64 * 1024 * 1024;

struct HttpOptions {
    QString caFile;
    int connectTimeoutMs = 30000;
    int readTimeoutMs = 30000; // longest wait for incoming data, not a cap on the transfer
    // Longest a whole request may take, redirects included, so that an answer
    // trickling in for ever (inside the read time-out) still ends.
    int transferTimeoutMs = 10 * 60 * 1000;
    qint64 maxBodyBytes = kMaxHttpBodyBytes;
};

// Whether the HTTP library in use can speak TLS (the start-up check).
bool HttpClientSupportsTls();

// A body as text by the charset of its Content-Type value: Windows-1251 when
// declared so, UTF-8 otherwise (also when none or an unknown one is declared).
QString DecodeHttpText(QByteArrayView body, QByteArrayView contentType);

// How long a Retry-After value asks to wait: delta-seconds or an HTTP date
// (counted from now, never below 0); none for anything else.
std::optional<std::chrono::seconds> ParseRetryAfter(QByteArrayView value, const QDateTime& now);

// Raised when a request ends because abort() was called; not an error of the board.
class RequestAborted : public lib::Failure {
public:
    RequestAborted() : lib::Failure(QStringLiteral("Запрос прерван"), lib::FailureKind::Aborted) {}
};

class THttpClient {
public:
    explicit THttpClient(const HttpOptions& options = {});
    ~THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;

    // Apply to every later request of this client. The city lookup, the one
    // user of this client, sends the board's site as Referer; a run's requests
    // go through its own TFetcher and send none.
    // A parsed proxy, its login sent to the proxy alone; none when !proxy.use.
    // Raises lib::Failure for one asked for that is not valid.
    void setProxy(const ProxySetting& proxy);
    void setReferer(const QString& url);

    // The whole body, gzip/deflate undone. Raises lib::Failure with curl's
    // error text or the HTTP status, and the failure's kind, when no answer
    // comes or the status is an error, and RequestAborted once abort() has
    // been called.
    QByteArray get(const QString& url);
    // The body decoded by the character set the answer declares (UTF-8 when
    // it declares none).
    QString getText(const QString& url);

    // Thread-safe: ends the request in flight at once and makes every later
    // request of this client raise RequestAborted.
    void abort();
    bool aborted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace scraper
