/*
 * Turns text from outside (board addresses, Retry-After values, charsets, board.ini) into checked
 * values, and gives callers a blocking client. Each get or getText asks a one-connection fetcher
 * for its URL and waits for that answer, so failures reach the caller as exceptions from take().
 * Proxy, Referer and abort state live in that fetcher and so last from one request to the next.
 */
#include "scraper/httpclient.h"

#include "lib/encoding.h"
#include "scraper/fetcher.h"
#include "scraper/transfer.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace scraper {

namespace {

// Part 0 is the media type, so the search starts at 1. The first charset parameter wins, with
// quotes removed and case lowered: text/html; Charset="UTF-8" gives utf-8. Empty when there is
// none.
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
    // A sign is not a digit: "-5" goes on to the date reading, fails there and gives none.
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
    // Chopping three characters keeps the space before the zone: "08:49:37 GMT" becomes "08:49:37
    // +0000".
    if (date.endsWith(QLatin1String(" GMT")))
        date = date.chopped(3) + QLatin1String("+0000");
    const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    // A date already past gives a wait of 0, which differs from none: the header was there and
    // readable.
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
    // Each key is paired with a pointer to its field, so a valid root overwrites the default in
    // place. A missing key reads as empty text, which BoardRoot refuses; one root can therefore be
    // replaced while the other stays.
    for (auto [key, root] : {std::pair{QStringLiteral("SiteRoot"), &config.SiteRoot},
                             std::pair{QStringLiteral("ApiRoot"), &config.ApiRoot}})
        if (const std::optional<QString> given = BoardRoot(ini.value(key).toString())) {
            *root = *given;
            config.RootsFromIni = true;
        }
    const QString caFile = ini.value(QStringLiteral("CaFile")).toString().trimmed();
    // absoluteFilePath leaves an absolute path as it is, and cleanPath then resolves any "..".
    if (!caFile.isEmpty())
        config.CaFile = QDir::cleanPath(QDir(dir).absoluteFilePath(caFile));
    return config;
}

// Compares with a freshly built BoardConfig, so a board.ini that merely repeats the defaults adds
// no line to the log.
QString BoardNote(const BoardConfig& board) {
    const BoardConfig builtIn;
    if (!board.RootsFromIni || (board.SiteRoot == builtIn.SiteRoot && board.ApiRoot == builtIn.ApiRoot))
        return {};
    QString note = QStringLiteral("Сайт: ") + board.SiteRoot;
    if (board.ApiRoot != board.SiteRoot)
        note += QStringLiteral(", API: ") + board.ApiRoot;
    return note + QStringLiteral(" (из board.ini)");
}

bool HttpClientSupportsTls() {
    detail::InitCurlOnce();
    return (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSL) != 0;
}

// One request at a time: the fetcher with one connection, each request taken
// as soon as it is asked for.
struct THttpClient::Impl {
    // A lookup is the user typing: the caller decides whether to wait, not an
    // answer's Retry-After.
    explicit Impl(const HttpOptions& options) : fetcher(options, 1) { fetcher.holdOnRetryAfter(false); }
    // The ticket is taken in the same expression, so none is left waiting in the fetcher.
    FetchAnswer fetch(const QString& url) {
        return fetcher.take(fetcher.request(url, TFetcher::Place::Front));
    }

    TFetcher fetcher;
};

THttpClient::THttpClient(const HttpOptions& options) : d_(std::make_unique<Impl>(options)) {}

// Defined here, where Impl is complete: unique_ptr cannot delete an incomplete type.
THttpClient::~THttpClient() = default;

void THttpClient::setProxy(const ProxySetting& proxy) {
    d_->fetcher.setProxy(proxy);
}

void THttpClient::setReferer(const QString& url) {
    d_->fetcher.setReferer(url);
}

QByteArray THttpClient::get(const QString& url) {
    return d_->fetch(url).body;
}

// Goes through fetch rather than get, since decoding needs the Content-Type that get discards.
QString THttpClient::getText(const QString& url) {
    const FetchAnswer answer = d_->fetch(url);
    return DecodeHttpText(answer.body, answer.contentType);
}

void THttpClient::abort() {
    d_->fetcher.abort();
}

bool THttpClient::aborted() const {
    return d_->fetcher.aborted();
}

} // namespace scraper
