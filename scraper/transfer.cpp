#include "scraper/transfer.h"

#include "lib/counted.h"
#include "lib/systemerror.h"
#include "scraper/answers.h"

#include <QDir>
#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

namespace scraper::detail {

namespace {

using lib::Failure;
using lib::FailureInfo;
using lib::FailureKind;
using Clock = std::chrono::steady_clock;

constexpr char kUserAgent[] = "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                              "Chrome/55.0.2883.87 Safari/537.36";
constexpr char kEncodings[] = "gzip, deflate";
constexpr char kProtocols[] = "http,https";
constexpr long kMaxRedirects = 15;
// Longest single wait in the transfer loop, only a guard: curl shortens the
// wait for its own timers, the read time-out for its deadline, and a new
// request or an abort wakes it at once.
constexpr int kMaxPollMs = 5000;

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

// What went wrong, in the user's words; curl's own text follows in brackets.
QString reasonOf(CURLcode code, bool proxied) {
    switch (kindOf(code)) {
    case FailureKind::NoConnection:
        if (code == CURLE_COULDNT_RESOLVE_PROXY)
            return QStringLiteral("Не найден адрес прокси");
        if (code == CURLE_COULDNT_RESOLVE_HOST)
            return QStringLiteral("Не найден адрес сайта");
        if (code == CURLE_COULDNT_CONNECT)
            return proxied ? QStringLiteral("Нет соединения с прокси")
                           : QStringLiteral("Нет соединения с сайтом");
        if (code == CURLE_GOT_NOTHING)
            return QStringLiteral("Сайт закрыл соединение, не ответив");
        return QStringLiteral("Соединение с сайтом оборвалось");
    case FailureKind::TimedOut:
        return QStringLiteral("Сайт не ответил вовремя");
    case FailureKind::TlsRefused:
        if (code == CURLE_PEER_FAILED_VERIFICATION)
            return QStringLiteral("Сертификат сайта не прошёл проверку");
        return QStringLiteral("Не удалось установить защищённое соединение с сайтом");
    case FailureKind::BrokenAnswer:
        return QStringLiteral("Ответ сайта не удалось прочитать");
    default:
        break;
    }
    if (code == CURLE_TOO_MANY_REDIRECTS)
        return QStringLiteral("Сайт перенаправляет запрос слишком много раз");
    return QStringLiteral("Запрос не выполнен");
}

} // namespace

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

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// CURLOPT_CAINFO would replace the system's roots, so the bundle handed over
// is the system's bundle followed by the extra file.
std::variant<QByteArray, QString> TrustedRootsWith(const QString& caFile) {
    QFile file(caFile);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Файл сертификатов %1 не читается: %2. Укажите файл, который программа может "
                              "прочитать, или уберите его из настроек")
            .arg(QDir::toNativeSeparators(caFile), lib::FileErrorText(file, errno));
    const QByteArray extra = file.readAll();
    if (!extra.contains("-----BEGIN CERTIFICATE-----"))
        return QStringLiteral("В файле %1 нет сертификатов PEM: укажите файл сертификатов в формате PEM")
            .arg(QDir::toNativeSeparators(caFile));

    InitCurlOnce();
    const char* systemBundle = nullptr;
    if (const std::unique_ptr<CURL, EasyDeleter> probe{curl_easy_init()})
        curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &systemBundle);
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
    return bundle;
}

template <typename T> void Transfer::setOption(CURLoption option, T value) {
    const CURLcode code = curl_easy_setopt(easy_.get(), option, value);
    if (code != CURLE_OK)
        throw Failure(QStringLiteral("Не удалось настроить HTTP-клиент (%1)")
                          .arg(QString::fromUtf8(curl_easy_strerror(code))));
}

Transfer::Transfer(const HttpOptions& options, CURLSH* share, curl_slist* headers, const QByteArray& caBundle)
    : options_(options) {
    InitCurlOnce();
    easy_.reset(curl_easy_init());
    if (!easy_)
        throw Failure(QStringLiteral("Не удалось создать HTTP-клиент"));

    setOption(CURLOPT_NOSIGNAL, 1L);
    setOption(CURLOPT_PRIVATE, static_cast<void*>(this));
    setOption(CURLOPT_ERRORBUFFER, errorText_.data());
    setOption(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    setOption(CURLOPT_WRITEDATA, this);
    setOption(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    setOption(CURLOPT_HEADERDATA, this);
    // A proxy's answer to CONNECT is no answer of the site's (onRequestReady).
    setOption(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    setOption(CURLOPT_SOCKOPTFUNCTION, &Transfer::onNewSocket);
    setOption(CURLOPT_SOCKOPTDATA, this);
    setOption(CURLOPT_PREREQFUNCTION, &Transfer::onRequestReady);
    setOption(CURLOPT_PREREQDATA, this);
    if (share)
        setOption(CURLOPT_SHARE, share);

    setOption(CURLOPT_HTTPHEADER, headers);
    setOption(CURLOPT_USERAGENT, kUserAgent);
    // The header asks for compression; the body is undone here (Inflater).
    setOption(CURLOPT_ACCEPT_ENCODING, kEncodings);
    setOption(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    setOption(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    setOption(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeoutMs));
    setOption(CURLOPT_TIMEOUT_MS, static_cast<long>(options_.transferTimeoutMs));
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
    if (!caBundle.isEmpty()) {
        curl_blob blob{const_cast<char*>(caBundle.data()), static_cast<size_t>(caBundle.size()),
                       CURL_BLOB_COPY};
        setOption(CURLOPT_CAINFO_BLOB, &blob);
    }
}

Transfer::~Transfer() = default;

void Transfer::setProxy(const ProxySetting& proxy) {
    const QByteArray url = proxy.use ? ProxyUrl(proxy).toUtf8() : QByteArray("");
    setOption(CURLOPT_PROXY, url.constData());
    const bool login = proxy.use && !proxy.login.isEmpty();
    const QByteArray user = proxy.login.toUtf8();
    const QByteArray password = proxy.password.toUtf8();
    setOption(CURLOPT_PROXYUSERNAME, login ? user.constData() : nullptr);
    setOption(CURLOPT_PROXYPASSWORD, login ? password.constData() : nullptr);
    proxied_ = proxy.use;
}

void Transfer::setReferer(const QString& url) {
    const QByteArray referer = url.toUtf8();
    setOption(CURLOPT_REFERER, url.isEmpty() ? nullptr : referer.constData());
}

void Transfer::begin(const QString& url) {
    url_ = url;
    target_ = url.toUtf8();
    setOption(CURLOPT_URL, target_.constData());
    body_.clear();
    bodyTooLarge_ = false;
    decodeError_.clear();
    reason_.clear();
    retryAfter_.clear();
    contentEncoding_.clear();
    decoderChosen_ = false;
    inflater_.reset();
    errorText_[0] = '\0';
    awaitingData_ = false;
    bytesSeen_ = -1;
    requestSent_ = false;
    answerBegun_ = false;
    diedUnanswered_ = false;
}

size_t Transfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto* d = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    if (!std::exchange(d->decoderChosen_, true)) {
        const QByteArray& coding = d->contentEncoding_;
        if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
            d->inflater_ = std::make_unique<Inflater>(coding == "deflate");
        } else if (!coding.isEmpty() && coding != "identity") {
            d->decodeError_ =
                QStringLiteral("Ответ сжат неизвестным способом (%1)").arg(QString::fromLatin1(coding));
            return 0;
        }
    }
    if (d->inflater_) {
        switch (d->inflater_->feed(QByteArrayView(data, static_cast<qsizetype>(bytes)), d->body_,
                                   d->options_.maxBodyBytes)) {
        case Inflater::Fed::Ok:
            return bytes;
        case Inflater::Fed::TooLarge:
            d->bodyTooLarge_ = true;
            return 0;
        case Inflater::Fed::Broken:
            d->decodeError_ = QStringLiteral("Сжатые данные ответа испорчены");
            return 0;
        }
    }
    if (d->body_.size() + static_cast<qint64>(bytes) > d->options_.maxBodyBytes) {
        d->bodyTooLarge_ = true;
        return 0;
    }
    if (d->body_.isEmpty()) {
        // One allocation for the announced length instead of a chain of
        // growing copies; an untrue length only costs memory up to the cap.
        curl_off_t announced = -1;
        if (curl_easy_getinfo(d->easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0)
            d->body_.reserve(
                static_cast<qsizetype>(std::min<curl_off_t>(announced, d->options_.maxBodyBytes)));
    }
    d->body_.append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* d = static_cast<Transfer*>(self);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray::fromRawData(data, static_cast<qsizetype>(bytes));
    // Every status line replaces the last one, so after redirects the final
    // answer's reason phrase is kept.
    d->answerBegun_ = true;
    if (line.startsWith("HTTP/")) {
        const qsizetype codeStart = line.indexOf(' ');
        const qsizetype reasonStart = codeStart < 0 ? -1 : line.indexOf(' ', codeStart + 1);
        d->reason_ = reasonStart < 0 ? QByteArray() : line.mid(reasonStart + 1).trimmed();
        d->retryAfter_.clear();
        d->contentEncoding_.clear();
        d->decoderChosen_ = false;
        d->inflater_.reset();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        const QByteArray name = line.first(colon).trimmed();
        if (name.compare("content-encoding", Qt::CaseInsensitive) == 0)
            d->contentEncoding_ = line.mid(colon + 1).trimmed().toLower();
        else if (name.compare("retry-after", Qt::CaseInsensitive) == 0)
            d->retryAfter_ = line.mid(colon + 1).trimmed();
    }
    return bytes;
}

int Transfer::onNewSocket(void* self, curl_socket_t, curlsocktype) {
    // Connecting: the connect time-out covers this phase.
    static_cast<Transfer*>(self)->awaitingData_ = false;
    return CURL_SOCKOPT_OK;
}

int Transfer::onRequestReady(void* self, char*, char*, int, int) {
    auto* d = static_cast<Transfer*>(self);
    // Sent again with no answer to the last sending: curl asks anew by itself
    // when a kept-alive connection closes unanswered. That is a failed request
    // like any other, reported and counted; the run asks again itself.
    if (d->requestSent_ && !d->answerBegun_) {
        d->diedUnanswered_ = true;
        return CURL_PREREQFUNC_ABORT;
    }
    d->requestSent_ = true;
    d->answerBegun_ = false;
    d->awaitingData_ = true;
    d->lastData_ = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// Runs the read time-out: raw bytes received (before gzip is undone) count as
// data, so a slow but steady answer is never cut off.
std::variant<int, Failure> Transfer::nextCheck() {
    if (!awaitingData_)
        return kMaxPollMs;
    curl_off_t bodyBytes = 0;
    long headerBytes = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes);
    curl_easy_getinfo(easy_.get(), CURLINFO_HEADER_SIZE, &headerBytes);
    const auto now = Clock::now();
    if (bodyBytes + headerBytes != bytesSeen_) {
        bytesSeen_ = bodyBytes + headerBytes;
        lastData_ = now;
    }
    const auto idleMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastData_).count();
    if (idleMs >= options_.readTimeoutMs)
        return requestFailure(QStringLiteral("Сервер не присылает данных %1 мс").arg(options_.readTimeoutMs),
                              url_, FailureKind::TimedOut);
    return static_cast<int>(std::clamp<long long>(options_.readTimeoutMs - idleMs, 1, kMaxPollMs));
}

QString Transfer::curlError(CURLcode code) const {
    const QString text = QString::fromUtf8(errorText_.data()).trimmed();
    return text.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : text;
}

std::variant<FetchAnswer, Failure> Transfer::finish(CURLcode result) {
    if (bodyTooLarge_)
        return requestFailure(QStringLiteral("Ответ длиннее %1")
                                  .arg(lib::CountedText(options_.maxBodyBytes, "байта", "байт", "байт")),
                              url_, FailureKind::BodyTooLarge);
    if (!decodeError_.isEmpty())
        return requestFailure(decodeError_, url_, FailureKind::BrokenAnswer);
    if (diedUnanswered_)
        return requestFailure(QStringLiteral("Сайт закрыл соединение, не ответив"), url_,
                              FailureKind::NoConnection);
    if (result != CURLE_OK) {
        long tunnel = 0;
        curl_easy_getinfo(easy_.get(), CURLINFO_HTTP_CONNECTCODE, &tunnel);
        if (tunnel == 407)
            return requestFailure(kProxyLoginRefused + QStringLiteral(" (") + curlError(result) + u')', url_,
                                  FailureInfo{FailureKind::ProxyLogin, 407, {}});
        const QString reason =
            tunnel >= 300 ? QStringLiteral("Прокси не соединил с сайтом") : reasonOf(result, proxied_);
        return requestFailure(reason + QStringLiteral(" (") + curlError(result) + u')', url_, kindOf(result));
    }
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    // Past the redirects it follows, only a 2xx answer is the body asked for:
    // a 304, or a 30x without a Location, is no page either.
    if (status < 200 || status > 299) {
        if (status == 403 && LooksLikeHumanCheck(body_))
            return HumanCheckFailure(url_);
        const QString code = QStringLiteral("HTTP %1").arg(status);
        const QString reason = QString::fromLatin1(reason_);
        // Only a proxy asks for a login with 407.
        if (status == 407)
            return requestFailure(kProxyLoginRefused +
                                      QStringLiteral(" (%1)").arg((code + u' ' + reason).trimmed()),
                                  url_, FailureInfo{FailureKind::ProxyLogin, 407, {}});
        const QString detail = reason.isEmpty() ? code : code + QStringLiteral(" (%1)").arg(reason);
        const FailureInfo info{FailureKind::HttpStatus, static_cast<int>(status),
                               ParseRetryAfter(retryAfter_, QDateTime::currentDateTimeUtc())};
        return requestFailure(QStringLiteral("Сайт ответил кодом ") + detail, url_, info);
    }
    if (inflater_ && !inflater_->complete())
        return requestFailure(QStringLiteral("Ответ оборван посреди сжатых данных"), url_,
                              FailureKind::BrokenAnswer);
    const char* contentType = nullptr;
    curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_TYPE, &contentType);
    return FetchAnswer{std::exchange(body_, {}), contentType ? QByteArray(contentType) : QByteArray()};
}

} // namespace scraper::detail
