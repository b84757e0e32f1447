/*
 * Builds the addresses of a run's pages and cards as text, cuts the listing out of an answer and
 * works out from the listing's numbers which pages follow. NextOffset alone decides whether
 * another page is due; PagesAhead and RemainingAfter repeat it, so the pages asked for and the
 * pages counted agree. OffsetCapFor turns a wanted number of vacancies into a cap for that rule.
 * No state is kept between calls, and the views handed back by JsonStart and CutPayload point into
 * the caller's bytes, which must outlive them.
 */
#include "scraper/paging.h"

#include "lib/counted.h"
#include "lib/encoding.h"
#include "lib/textutil.h"
#include "scraper/runsettings.h"

#include <algorithm>
#include <limits>

namespace scraper {

namespace {

const QByteArray kListMarker = QByteArrayLiteral("var LIST = ");
const QByteArray kNextVarMarker = QByteArrayLiteral("    var ");
const QByteArray kCityMarker = QByteArrayLiteral("&city_id[]=");

} // namespace

QString BuildStartUrl(const RunSettings& in, const QString& siteRoot, const QString& apiRoot,
                      bool oldestFirst) {
    QString categories;
    for (const QString& line : in.categories) {
        // What follows the first "=" is the value sent: "x=12" and a bare "12" both send 12.
        const qsizetype eq = line.indexOf(u'=');
        categories += QLatin1String("&professional_role_id[]=") +
                      lib::enc::encodeKeyword(eq < 0 ? QStringView(line) : QStringView(line).sliced(eq + 1));
    }
    // "?q=" stays even without a keyword, because every part added after it begins with "&".
    QString keyword = QStringLiteral("?q=");
    if (const QString trimmed = lib::TrimBlanks(in.keyword); !trimmed.isEmpty())
        keyword += lib::enc::encodeKeyword(trimmed);
    QString period;
    switch (in.period) {
    case Period::All:
        break;
    case Period::Day:
        period = QStringLiteral("&period=today");
        break;
    case Period::ThreeDays:
        period = QStringLiteral("&period=three");
        break;
    case Period::Week:
        period = QStringLiteral("&period=week");
        break;
    case Period::Month:
        period = QStringLiteral("&period=month");
        break;
    }
    QString employer;
    if (in.employer == Employer::Direct)
        employer = QStringLiteral("&employer_group=direct");
    if (in.employer == Employer::Agency)
        employer = QStringLiteral("&employer_group=hr");
    const QString geoId = in.cityId.isEmpty() ? QStringLiteral("113") : lib::enc::encodeKeyword(in.cityId);

    // A company run takes only the company's id; the search parts put together above are not used.
    if (in.mode == Mode::Company)
        return siteRoot + QLatin1String("/company/view/") +
               lib::enc::encodeKeyword(lib::TrimBlanks(in.companyId));
    // No offset is included, so this address can serve as the base that PagesAhead appends
    // "&offset=" to.
    return apiRoot + QLatin1String("/v1/collapsed_vacancies") + keyword + categories + employer + period +
           QLatin1String("&geo_id=") + geoId +
           QLatin1String("&rubric_filter_mode=new&order_by=orderby_date&order_dir=") +
           QLatin1String(oldestFirst ? "asc" : "desc") + QLatin1String("&limit=25");
}

QString PageShownUrl(const QString& pendingUrl, const QString& apiRoot) {
    QString shown = pendingUrl;
    // An address without this prefix, such as a company's page, is shown whole.
    shown.remove(apiRoot + QLatin1String("/v1/collapsed_vacancies"));
    return shown;
}

QString PageLogText(const QString& pendingUrl, const QString& apiRoot) {
    return QStringLiteral("Загружаем страницу ") + PageShownUrl(pendingUrl, apiRoot);
}

QByteArrayView JsonStart(QByteArrayView answer) {
    QByteArrayView json = answer.startsWith("\xEF\xBB\xBF") ? answer.sliced(3) : answer;
    while (!json.isEmpty() && (json.front() == ' ' || json.front() == '\t' || json.front() == '\n' ||
                               json.front() == '\r' || json.front() == '\f'))
        json = json.sliced(1);
    return json;
}

QByteArrayView CutPayload(QByteArrayView page) {
    const qsizetype p = page.indexOf(kListMarker);
    if (p < 0) {
        // A valid answer may come after a byte-order mark or line breaks.
        const QByteArrayView json = JsonStart(page);
        // Only an object is accepted: an answer beginning with "[" or "<" gives an empty view.
        return !json.isEmpty() && json.front() == '{' ? json : QByteArrayView();
    }
    const qsizetype q = page.indexOf(kNextVarMarker, p);
    // Not found, or begun in the marker's own last blank: nothing lies between them.
    if (q < p + kListMarker.size())
        return {};
    // The check above keeps this length from going below zero.
    QByteArrayView payload = page.sliced(p + kListMarker.size(), q - p - kListMarker.size());
    // The last semicolon is the one to cut at, since texts inside the listing may hold others:
    // {"a":"x;y"}; keeps x;y whole. Without one the whole piece is returned.
    if (const qsizetype semicolon = payload.lastIndexOf(';'); semicolon >= 0)
        payload = payload.first(semicolon);
    return payload;
}

std::optional<QString> OffsetCapNotice(qint64 count, qint64 limit, qint64 offsetCap) {
    if (limit <= 0 || offsetCap < 0 || count <= offsetCap)
        return std::nullopt;
    // The count may pass the cap and still be reached: with limit 25 and cap 100 the page at 100
    // is also read, so 125 are reachable; 120 gives no notice, 130 does.
    const qint64 reachable = ReachableCount(limit, offsetCap);
    if (count <= reachable)
        return std::nullopt;
    return QStringLiteral("Найдено %1, сайт отдаёт не больше %2 по одному запросу — сузьте запрос "
                          "(рубрики, период, город), чтобы собрать остальные")
        .arg(lib::VacanciesText(count), lib::GroupedNumber(reachable));
}

// Rounds the cap up to a whole page and adds the page at offset 0. Limit 25 and cap 90 give 3 + 1
// + 1 = 5 pages, offsets 0 to 100, so 125 vacancies.
qint64 ReachableCount(qint64 limit, qint64 offsetCap) {
    if (limit <= 0 || offsetCap < 0)
        return 0;
    // The last page asked for is the first at or past the cap; the board's
    // numbers may be anything, so a product past the integers reaches all.
    const qint64 pages = offsetCap / limit + (offsetCap % limit != 0 ? 1 : 0) + 1;
    qint64 reachable = 0;
    if (__builtin_mul_overflow(pages, limit, &reachable))
        return std::numeric_limits<qint64>::max();
    return reachable;
}

qint64 OffsetCapFor(qint64 reach, qint64 limit, qint64 offsetCap) {
    if (reach <= 0 || limit <= 0)
        return 0;
    // The offset of the page holding the last wanted vacancy. With limit 25, a reach of 50 gives
    // 25 and a reach of 51 gives 50; without the - 1, a reach of 50 would cost a third page.
    return std::min((reach - 1) / limit * limit, offsetCap);
}

QString CityIdFromPage(QByteArrayView page) {
    const qsizetype p = page.indexOf(kCityMarker);
    if (p < 0)
        return {};
    const qsizetype start = p + kCityMarker.size();
    // The id counts only when another "&" closes it, so one cut off at the end of the page is not
    // taken.
    const qsizetype q = page.indexOf('&', start);
    if (q < 0)
        return {};
    return lib::enc::fromUtf8(page.sliced(start, q - start));
}

std::optional<qint64> NextOffset(qint64 count, qint64 offset, qint64 limit, qint64 offsetCap) {
    if (limit < 1 || offset < 0 || offset >= offsetCap)
        return std::nullopt;
    // The board's numbers may be anything; both below 2^63, their sum stays
    // inside the unsigned range.
    const quint64 next = static_cast<quint64>(offset) + static_cast<quint64>(limit);
    // A negative count must be caught before the cast, which would make it huge. Reaching the
    // count exactly ends the paging: count 50, offset 25 and limit 25 give 50, so none is due.
    // Past this test next is below count and fits the signed result.
    if (count < 0 || next >= static_cast<quint64>(count))
        return std::nullopt;
    return static_cast<qint64>(next);
}

QStringList PagesAhead(const QString& baseUrl, qint64 count, qint64 offset, qint64 limit, qint64 offsetCap,
                       int most) {
    QStringList urls;
    for (std::optional<qint64> next = NextOffset(count, offset, limit, offsetCap); next && urls.size() < most;
         next = NextOffset(count, *next, limit, offsetCap))
        urls.append(baseUrl + QLatin1String("&offset=") + QString::number(*next));
    return urls;
}

Remaining RemainingAfter(qint64 count, qint64 offset, qint64 limit, qint64 offsetCap) {
    Remaining remaining;
    if (limit < 1 || offset < 0 || count <= offset)
        return remaining;
    // Steps of at least 1 below the cap: at most offsetCap of them.
    qint64 last = offset;
    // Count 60, offset 0, limit 25 and a high cap step to 25 and 50: two pages, and the end is
    // min(75, 60), so 60 vacancies, this page's own included. With cap 25 it stops at 25: one page
    // and 50 vacancies.
    while (const std::optional<qint64> next = NextOffset(count, last, limit, offsetCap)) {
        last = *next;
        ++remaining.pages;
    }
    // Both below 2^63: their sum stays inside the unsigned range.
    const quint64 end =
        std::min(static_cast<quint64>(last) + static_cast<quint64>(limit), static_cast<quint64>(count));
    remaining.vacancies = static_cast<qint64>(end - static_cast<quint64>(offset));
    return remaining;
}

QString BaseOfPage(const QString& pageUrl) {
    // Everything from the last offset on is dropped, so the offset must stay the final parameter,
    // as PagesAhead writes it.
    const qsizetype at = pageUrl.lastIndexOf(QLatin1String("&offset="));
    return at < 0 ? pageUrl : pageUrl.left(at);
}

QString CardUrl(const QString& siteRoot, const QString& vacancyId) {
    return siteRoot + QLatin1String("/api/v1/vacancies/") + lib::enc::encodeKeyword(vacancyId);
}

// The limit of 10 matches kCompanyPageVacancies, so offset 10 starts this interface's second page,
// right after the vacancies of the company's own page. Change both together.
QString CompanyVacanciesBaseUrl(const QString& siteRoot, const QString& cityId, const QString& idEditText) {
    return siteRoot + QLatin1String("/api/v1/vacancies/?city_id=") + lib::enc::encodeKeyword(cityId) +
           QLatin1String("&company_id=") + lib::enc::encodeKeyword(lib::TrimBlanks(idEditText)) +
           QLatin1String("&is_anonymous=0&limit=10&average_salary=true") +
           QLatin1String("&fields=bonus,c_salary,company,contact,currency,favorite,header,hided,id,") +
           QLatin1String("is_upped,mapLink,mod_date,payment_type_alias,salary_max,salary_min,url,user_type");
}

QString BaseUrlForNextPage(bool companyMode, qint64 nextOffset, const QString& base, const QString& siteRoot,
                           QByteArrayView page, const QString& idEditText) {
    // The base changes only at offset 10, when page must still be the company's own, as the city
    // is read from it. Later offsets such as 20 keep the base made here.
    if (!companyMode || nextOffset != kCompanyPageVacancies)
        return base;
    return CompanyVacanciesBaseUrl(siteRoot, CityIdFromPage(page), idEditText);
}

} // namespace scraper
