#include "scraper/httpclient.h"

#include "lib/encoding.h"
#include "scraper/answers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace scraper {

namespace {

using lib::Failure;
using lib::FailureInfo;
using lib::FailureKind;
using Clock = std::chrono::steady_clock;

constexpr char kAcceptHeader[] = "Accept: text/html, */*";
constexpr char kUserAgent[] = "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/55.0.2883.87 Safari/537.36";
constexpr char kEncodings[] = "gzip, deflate";
constexpr char kProtocols[] = "http,https";
constexpr long kMaxRedirects = 15;
// Longest single wait in the transfer loop, only a guard: curl shortens the
// wait for its own timers, the read time-out for its deadline, and abort()
// wakes it at once.
constexpr int kMaxPollMs = 5000;

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString charsetOf(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq > 0 && param.first(eq).trimmed().toLower() == "charset") {
            QByteArray value = param.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return QString::fromLatin1(value).toLower();
        }
    }
    return {};
}

// Undoes a gzip or deflate body. curl's own decoder takes a compressed stream
// that is cut short inside a well-framed answer for a whole one, which would
// pass half a page for the page; this one knows whether the stream ended.
class Inflater {
public:
    enum class Fed { Ok, Broken, TooLarge };

    explicit Inflater(bool deflate) : deflate_(deflate) { inflateInit2(&z_, MAX_WBITS + 32); }
    ~Inflater() { inflateEnd(&z_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Appends the plain bytes of data to out, never past maxOut bytes. Bytes
    // after the end of the stream are ignored.
    Fed feed(QByteArrayView data, QByteArray& out, qint64 maxOut) {
        const bool first = std::exchange(fed_, true) == false;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z_.avail_in = static_cast<uInt>(data.size());
        std::array<char, 16384> chunk;
        while (z_.avail_in > 0 && !ended_) {
            z_.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z_.avail_out = static_cast<uInt>(chunk.size());
            const int result = inflate(&z_, Z_NO_FLUSH);
            if (result == Z_DATA_ERROR && deflate_ && first && z_.total_out == 0) {
                // "deflate" without the zlib wrapper, as some servers send it.
                inflateEnd(&z_);
                z_ = {};
                inflateInit2(&z_, -MAX_WBITS);
                deflate_ = false;
                z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
                z_.avail_in = static_cast<uInt>(data.size());
                continue;
            }
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                return Fed::Broken;
            const qsizetype produced = static_cast<qsizetype>(chunk.size() - z_.avail_out);
            if (out.size() + produced > maxOut)
                return Fed::TooLarge;
            out.append(chunk.data(), produced);
            ended_ = result == Z_STREAM_END;
            if (result == Z_BUF_ERROR && produced == 0)
                break;
        }
        return Fed::Ok;
    }

    bool complete() const { return ended_; }

private:
    z_stream z_{};
    bool deflate_;
    bool fed_ = false;
    bool ended_ = false;
};

// Every failure of a request names the reason first, then the URL.
Failure requestFailure(const QString& reason, const QString& url, FailureInfo info) {
    return Failure(reason + QStringLiteral(": ") + url, info);
}
Failure requestFailure(const QString& reason, const QString& url, FailureKind kind) {
    return requestFailure(reason, url, FailureInfo{kind, 0, {}});
}

FailureKind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return FailureKind::NoConnection;
    case CURLE_OPERATION_TIMEDOUT:
        return FailureKind::TimedOut;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        return FailureKind::TlsRefused;
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WEIRD_SERVER_REPLY:
        return FailureKind::BrokenAnswer;
    default:
        return FailureKind::Other;
    }
}

} // namespace

std::optional<QString> BoardRoot(const QString& text) {
    QString root = text.trimmed();
    while (root.endsWith(u'/'))
        root.chop(1);
    const QUrl url(root, QUrl::StrictMode);
    const bool web = url.scheme() == u"http" || url.scheme() == u"https";
    if (!url.isValid() || !web || url.host().isEmpty())
        return std::nullopt;
    return root;
}

std::optional<std::chrono::seconds> ParseRetryAfter(QByteArrayView value, const QDateTime& now) {
    const QByteArray text = value.toByteArray().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool digitsOnly = true;
    for (const char c : text)
        digitsOnly = digitsOnly && c >= '0' && c <= '9';
    if (digitsOnly) {
        bool ok = false;
        const qint64 seconds = text.toLongLong(&ok);
        // Twenty digits and more overflow: still a wait, the longest one.
        return std::chrono::seconds(ok ? seconds : std::numeric_limits<qint64>::max());
    }
    // An HTTP date ends in "GMT", which Qt's RFC 2822 reading wants as an offset.
    QString date = QString::fromLatin1(text);
    if (date.endsWith(QLatin1String(" GMT")))
        date = date.chopped(3) + QLatin1String("+0000");
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    return std::chrono::seconds(std::max<qint64>(0, now.secsTo(when)));
}

QString DecodeHttpText(QByteArrayView body, QByteArrayView contentType) {
    const QString charset = charsetOf(contentType.toByteArray());
    if (charset == u"windows-1251" || charset == u"cp1251" || charset == u"x-cp1251")
        return lib::enc::fromCp1251(body);
    return lib::enc::fromUtf8(body);
}

BoardConfig BoardConfig::load(const QString& dir) {
    BoardConfig config;
    const QString path = QDir(dir).filePath(QStringLiteral("board.ini"));
    if (!QFileInfo::exists(path))
        return config;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("board"));
    config.SiteRoot = BoardRoot(ini.value(QStringLiteral("SiteRoot")).toString()).value_or(config.SiteRoot);
    config.ApiRoot = BoardRoot(ini.value(QStringLiteral("ApiRoot")).toString()).value_or(config.ApiRoot);
    const QString caFile = ini.value(QStringLiteral("CaFile")).toString().trimmed();
    if (!caFile.isEmpty())
        config.CaFile = QDir::cleanPath(QDir(dir).absoluteFilePath(caFile));
    return config;
}

bool HttpClientSupportsTls() {
    initCurlOnce();
    return (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSL) != 0;
}

struct THttpClient::Impl {
    explicit Impl(const HttpOptions& options);

    template <typename T> void setOption(CURLoption option, T value) {
        const CURLcode code = curl_easy_setopt(easy.get(), option, value);
        if (code != CURLE_OK)
            throw Failure(QStringLiteral("Не удалось настроить HTTP-клиент: %1")
                              .arg(QString::fromUtf8(curl_easy_strerror(code))));
    }

    QString trustExtraRoots();
    QByteArray fetch(const QString& url);
    int waitBeforeNextPoll(const QString& url);
    QString curlError(CURLcode code) const;

    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static int onNewSocket(void* self, curl_socket_t, curlsocktype);
    static int onRequestReady(void* self, char*, char*, int, int);

    const HttpOptions options;
    // Declared before the handles so that it outlives them; the multi handle
    // goes first, closing the pooled connections.
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::array<char, CURL_ERROR_SIZE> errorText{};
    std::atomic<bool> aborted{false};
    // Why every request must fail (an unusable CaFile); empty when all is well.
    QString setupError;

    // State of the request in flight.
    QByteArray body;
    bool bodyTooLarge = false;
    QString decodeError;
    QByteArray reason;
    QByteArray retryAfter;      // of the answer whose headers came last
    QByteArray contentEncoding; // of the answer whose headers came last
    bool decoderChosen = false;
    std::optional<Inflater> inflater;
    bool awaitingData = false; // connected and request sent: the read time-out runs
    Clock::time_point lastData;
    curl_off_t bytesSeen = -1;
};

THttpClient::Impl::Impl(const HttpOptions& opts) : options(opts) {
    initCurlOnce();
    headers.reset(curl_slist_append(nullptr, kAcceptHeader));
    easy.reset(curl_easy_init());
    multi.reset(curl_multi_init());
    if (!headers || !easy || !multi)
        throw Failure(QStringLiteral("Не удалось создать HTTP-клиент"));

    setOption(CURLOPT_NOSIGNAL, 1L);
    setOption(CURLOPT_ERRORBUFFER, errorText.data());
    setOption(CURLOPT_WRITEFUNCTION, &Impl::onBody);
    setOption(CURLOPT_WRITEDATA, this);
    setOption(CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    setOption(CURLOPT_HEADERDATA, this);
    setOption(CURLOPT_SOCKOPTFUNCTION, &Impl::onNewSocket);
    setOption(CURLOPT_SOCKOPTDATA, this);
    setOption(CURLOPT_PREREQFUNCTION, &Impl::onRequestReady);
    setOption(CURLOPT_PREREQDATA, this);

    setOption(CURLOPT_HTTPHEADER, headers.get());
    setOption(CURLOPT_USERAGENT, kUserAgent);
    // The header asks for compression; the body is undone here (Inflater).
    setOption(CURLOPT_ACCEPT_ENCODING, kEncodings);
    setOption(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    setOption(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    setOption(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    setOption(CURLOPT_TIMEOUT_MS, static_cast<long>(options.transferTimeoutMs));
    setOption(CURLOPT_FOLLOWLOCATION, 1L);
    setOption(CURLOPT_MAXREDIRS, kMaxRedirects);
    // A redirect target comes from the answer: it may lead nowhere but the web.
    setOption(CURLOPT_PROTOCOLS_STR, kProtocols);
    setOption(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    setOption(CURLOPT_COOKIEFILE, "");
    // An empty proxy also keeps curl from taking one from the environment.
    setOption(CURLOPT_PROXY, "");
    setOption(CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.isEmpty())
        setupError = trustExtraRoots();
}

// CURLOPT_CAINFO would replace the system's roots, so the bundle handed over
// is the system's bundle followed by the extra file.
QString THttpClient::Impl::trustExtraRoots() {
    QFile file(options.caFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Не удалось прочитать файл сертификатов %1: %2")
            .arg(QDir::toNativeSeparators(options.caFile), file.errorString());
    const QByteArray extra = file.readAll();
    if (!extra.contains("-----BEGIN CERTIFICATE-----"))
        return QStringLiteral("В файле %1 нет сертификатов PEM")
            .arg(QDir::toNativeSeparators(options.caFile));

    const char* systemBundle = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_CAINFO, &systemBundle);
    if (!systemBundle)
        systemBundle = curl_version_info(CURLVERSION_NOW)->cainfo;
    QByteArray bundle;
    if (systemBundle) {
        QFile system(QFile::decodeName(systemBundle));
        if (system.open(QIODevice::ReadOnly))
            bundle = system.readAll();
    }
    bundle += '\n';
    bundle += extra;
    curl_blob blob{bundle.data(), static_cast<size_t>(bundle.size()), CURL_BLOB_COPY};
    setOption(CURLOPT_CAINFO_BLOB, &blob);
    return {};
}

size_t THttpClient::Impl::onBody(char* data, size_t size, size_t count, void* self) {
    auto* d = static_cast<Impl*>(self);
    const size_t bytes = size * count;
    if (!std::exchange(d->decoderChosen, true)) {
        const QByteArray& coding = d->contentEncoding;
        if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
            d->inflater.emplace(coding == "deflate");
        } else if (!coding.isEmpty() && coding != "identity") {
            d->decodeError =
                QStringLiteral("Ответ сжат неизвестным способом (%1)").arg(QString::fromLatin1(coding));
            return 0;
        }
    }
    if (d->inflater) {
        switch (d->inflater->feed(QByteArrayView(data, static_cast<qsizetype>(bytes)), d->body,
                                  d->options.maxBodyBytes)) {
        case Inflater::Fed::Ok:
            return bytes;
        case Inflater::Fed::TooLarge:
            d->bodyTooLarge = true;
            return 0;
        case Inflater::Fed::Broken:
            d->decodeError = QStringLiteral("Сжатые данные ответа испорчены");
            return 0;
        }
    }
    if (d->body.size() + static_cast<qint64>(bytes) > d->options.maxBodyBytes) {
        d->bodyTooLarge = true;
        return 0;
    }
    if (d->body.isEmpty()) {
        // One allocation for the announced length instead of a chain of
        // growing copies; an untrue length only costs memory up to the cap.
        curl_off_t announced = -1;
        if (curl_easy_getinfo(d->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0)
            d->body.reserve(static_cast<qsizetype>(std::min<curl_off_t>(announced, d->options.maxBodyBytes)));
    }
    d->body.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

size_t THttpClient::Impl::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* d = static_cast<Impl*>(self);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray::fromRawData(data, static_cast<qsizetype>(bytes));
    // Every status line replaces the last one, so after redirects the final
    // answer's reason phrase is kept.
    if (line.startsWith("HTTP/")) {
        const qsizetype codeStart = line.indexOf(' ');
        const qsizetype reasonStart = codeStart < 0 ? -1 : line.indexOf(' ', codeStart + 1);
        d->reason = reasonStart < 0 ? QByteArray() : line.mid(reasonStart + 1).trimmed();
        d->retryAfter.clear();
        d->contentEncoding.clear();
        d->decoderChosen = false;
        d->inflater.reset();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        const QByteArray name = line.first(colon).trimmed();
        if (name.compare("content-encoding", Qt::CaseInsensitive) == 0)
            d->contentEncoding = line.mid(colon + 1).trimmed().toLower();
        else if (name.compare("retry-after", Qt::CaseInsensitive) == 0)
            d->retryAfter = line.mid(colon + 1).trimmed();
    }
    return bytes;
}

int THttpClient::Impl::onNewSocket(void* self, curl_socket_t, curlsocktype) {
    // Connecting: the connect time-out covers this phase.
    static_cast<Impl*>(self)->awaitingData = false;
    return CURL_SOCKOPT_OK;
}

int THttpClient::Impl::onRequestReady(void* self, char*, char*, int, int) {
    auto* d = static_cast<Impl*>(self);
    d->awaitingData = true;
    d->lastData = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Runs the read time-out: raw bytes received (before gzip is undone) count as
// data, so a slow but steady answer is never cut off.
int THttpClient::Impl::waitBeforeNextPoll(const QString& url) {
    if (!awaitingData)
        return kMaxPollMs;
    curl_off_t bodyBytes = 0;
    long headerBytes = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes);
    curl_easy_getinfo(easy.get(), CURLINFO_HEADER_SIZE, &headerBytes);
    const auto now = Clock::now();
    if (bodyBytes + headerBytes != bytesSeen) {
        bytesSeen = bodyBytes + headerBytes;
        lastData = now;
    }
    const auto idleMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastData).count();
    if (idleMs >= options.readTimeoutMs)
        throw requestFailure(QStringLiteral("Сервер не присылает данных %1 мс").arg(options.readTimeoutMs),
                             url, FailureKind::TimedOut);
    return static_cast<int>(std::clamp<long long>(options.readTimeoutMs - idleMs, 1, kMaxPollMs));
}

QString THttpClient::Impl::curlError(CURLcode code) const {
    const QString text = QString::fromUtf8(errorText.data()).trimmed();
    return text.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : text;
}

QByteArray THttpClient::Impl::fetch(const QString& url) {
    if (!setupError.isEmpty())
        throw Failure(setupError);
    const QByteArray target = url.toUtf8();
    setOption(CURLOPT_URL, target.constData());
    body.clear();
    bodyTooLarge = false;
    decodeError.clear();
    reason.clear();
    retryAfter.clear();
    contentEncoding.clear();
    decoderChosen = false;
    inflater.reset();
    errorText[0] = '\0';
    awaitingData = false;
    bytesSeen = -1;

    if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
        throw requestFailure(QStringLiteral("Не удалось начать запрос"), url, FailureKind::Other);
    // Removing the handle ends the transfer; a finished one leaves its
    // connection in the multi handle's pool for the next request.
    struct Attached {
        CURLM* multi;
        CURL* easy;
        ~Attached() { curl_multi_remove_handle(multi, easy); }
    } const attached{multi.get(), easy.get()};

    for (;;) {
        int running = 0;
        const CURLMcode code = curl_multi_perform(multi.get(), &running);
        if (aborted)
            throw RequestAborted();
        if (code != CURLM_OK)
            throw requestFailure(QString::fromUtf8(curl_multi_strerror(code)), url, FailureKind::Other);
        if (running == 0)
            break;
        const CURLMcode waited = curl_multi_poll(multi.get(), nullptr, 0, waitBeforeNextPoll(url), nullptr);
        if (waited != CURLM_OK)
            throw requestFailure(QString::fromUtf8(curl_multi_strerror(waited)), url, FailureKind::Other);
    }

    CURLcode result = CURLE_FAILED_INIT;
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get())
            result = message->data.result;
    }
    if (bodyTooLarge)
        throw requestFailure(QStringLiteral("Ответ длиннее %1 байт").arg(options.maxBodyBytes), url,
                             FailureKind::BodyTooLarge);
    if (!decodeError.isEmpty())
        throw requestFailure(decodeError, url, FailureKind::BrokenAnswer);
    if (result != CURLE_OK)
        throw requestFailure(curlError(result), url, kindOf(result));
    long status = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    // Past the redirects it follows, only a 2xx answer is the body asked for:
    // a 304, or a 30x without a Location, is no page either.
    if (status < 200 || status > 299) {
        if (status == 403 && LooksLikeHumanCheck(body))
            throw HumanCheckFailure(url);
        const QString line = QStringLiteral("HTTP %1 %2").arg(status).arg(QString::fromLatin1(reason));
        const FailureInfo info{FailureKind::HttpStatus, static_cast<int>(status),
                               ParseRetryAfter(retryAfter, QDateTime::currentDateTimeUtc())};
        throw requestFailure(line.trimmed(), url, info);
    }
    if (inflater && !inflater->complete())
        throw requestFailure(QStringLiteral("Ответ оборван посреди сжатых данных"), url,
                             FailureKind::BrokenAnswer);
    return std::exchange(body, {});
}

THttpClient::THttpClient(const HttpOptions& options) : d_(std::make_unique<Impl>(options)) {}

THttpClient::~THttpClient() = default;

void THttpClient::setProxy(const QString& host, int port) {
    if (host.isEmpty()) {
        d_->setOption(CURLOPT_PROXY, "");
        d_->setOption(CURLOPT_PROXYUSERNAME, nullptr);
        d_->setOption(CURLOPT_PROXYPASSWORD, nullptr);
        return;
    }
    if (port < 1 || port > 65535)
        throw Failure(QStringLiteral("Неверный порт прокси: %1").arg(port));
    ProxySetting proxy;
    proxy.use = proxy.valid = true;
    proxy.scheme = QStringLiteral("http");
    proxy.host = host;
    proxy.port = port;
    setProxy(proxy);
}

void THttpClient::setProxy(const ProxySetting& proxy) {
    if (!proxy.valid)
        throw Failure(QStringLiteral("Неверный прокси: %1:%2").arg(proxy.host).arg(proxy.port));
    const QByteArray url = ProxyUrl(proxy).toUtf8();
    d_->setOption(CURLOPT_PROXY, url.constData());
    const QByteArray login = proxy.login.toUtf8();
    const QByteArray password = proxy.password.toUtf8();
    d_->setOption(CURLOPT_PROXYUSERNAME, proxy.login.isEmpty() ? nullptr : login.constData());
    d_->setOption(CURLOPT_PROXYPASSWORD, proxy.login.isEmpty() ? nullptr : password.constData());
}

void THttpClient::setReferer(const QString& url) {
    const QByteArray referer = url.toUtf8();
    d_->setOption(CURLOPT_REFERER, url.isEmpty() ? nullptr : referer.constData());
}

QByteArray THttpClient::get(const QString& url) {
    if (aborted())
        throw RequestAborted();
    return d_->fetch(url);
}

QString THttpClient::getText(const QString& url) {
    const QByteArray body = get(url);
    const char* contentType = nullptr;
    curl_easy_getinfo(d_->easy.get(), CURLINFO_CONTENT_TYPE, &contentType);
    return DecodeHttpText(body, contentType ? QByteArrayView(contentType) : QByteArrayView());
}

void THttpClient::abort() {
    d_->aborted = true;
    curl_multi_wakeup(d_->multi.get());
}

bool THttpClient::aborted() const {
    return d_->aborted;
}

} // namespace scraper
