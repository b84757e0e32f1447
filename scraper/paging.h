// Building the run's URLs and cutting the JSON listing out of an answer. Pure functions.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace scraper {

struct RunSettings;

// The first page of the run, from the settings' values: the search's, or the
// company's page. Ids typed by the user or taken from answers are
// percent-encoded so they stay one value.
// oldestFirst: the search's other order, which reaches the oldest vacancies.
QString BuildStartUrl(const RunSettings& in, const QString& siteRoot, const QString& apiRoot,
                      bool oldestFirst = false);

// A page's URL as the log shows it: without ApiRoot + "/v1/collapsed_vacancies".
QString PageShownUrl(const QString& pendingUrl, const QString& apiRoot);
// "Загружаем страницу " and the URL as the log shows it.
QString PageLogText(const QString& pendingUrl, const QString& apiRoot);

// The answer from its first character after blanks, line breaks and a UTF-8
// byte-order mark.
QByteArrayView JsonStart(QByteArrayView answer);

// The JSON listing inside an answer: after "var LIST = " up to the last ";"
// before the next "    var " in an HTML page, or the answer from its "{"
// when only blanks, line breaks or a UTF-8 byte-order mark come before it;
// empty otherwise. A part of page, not a copy.
QByteArrayView CutPayload(QByteArrayView page);

// What a search finding count vacancies, limit a page, cannot reach when
// paging stops at the offset cap: the notice to log, or none when it reaches them all.
std::optional<QString> OffsetCapNotice(qint64 count, qint64 limit, qint64 offsetCap);

// How many vacancies one query reaches when its pages, limit each, stop at
// the page at or past offsetCap.
qint64 ReachableCount(qint64 limit, qint64 offsetCap);
// The last offset to ask for to go through `reach` vacancies, limit a page,
// never past offsetCap; 0 when the first page is all.
qint64 OffsetCapFor(qint64 reach, qint64 limit, qint64 offsetCap);

// The paging rule: the offset of the page due after one reporting count,
// offset and limit, which is offset + limit unless that is at or past count
// or this page is at or past offsetCap (the board serves nothing beyond). None
// for numbers that lead nowhere (a limit below 1, a negative offset).
std::optional<qint64> NextOffset(qint64 count, qint64 offset, qint64 limit, qint64 offsetCap);

// The pages that follow one reporting count, offset and limit, as the paging
// rule gives them while every page reports the same count and limit; at most
// `most` of them.
QStringList PagesAhead(const QString& baseUrl, qint64 count, qint64 offset, qint64 limit, qint64 offsetCap,
                       int most);

// What a search still holds for a run after a page reporting count, offset
// and limit, as the paging rule reaches it: the pages that follow (as
// PagesAhead gives them, without a bound) and the vacancies from offset to
// the end of the last of them.
struct Remaining {
    qint64 pages = 0;
    qint64 vacancies = 0;
    bool operator==(const Remaining&) const = default;
};
Remaining RemainingAfter(qint64 count, qint64 offset, qint64 limit, qint64 offsetCap);

// The base a page's URL was made from: the URL without its last "&offset=" part.
QString BaseOfPage(const QString& pageUrl);

// A vacancy's card.
QString CardUrl(const QString& siteRoot, const QString& vacancyId);

// The company's city id from the "&city_id[]=ID&" marker of its page, or empty.
QString CityIdFromPage(QByteArrayView page);

// The site's vacancy interface for one company, without the offset.
QString CompanyVacanciesBaseUrl(const QString& siteRoot, const QString& cityId, const QString& idEditText);

// A company run begins with the company's own page, which holds the first
// vacancies up to this offset.
inline constexpr qint64 kCompanyPageVacancies = 10;

// The base the page due at nextOffset is made from. In company mode the page
// after the company's own comes from the site's vacancy interface for the
// company, in the city the company's page names; every other page keeps the
// base of the page before it.
QString BaseUrlForNextPage(bool companyMode, qint64 nextOffset, const QString& base, const QString& siteRoot,
                           QByteArrayView page, const QString& idEditText);

} // namespace scraper
