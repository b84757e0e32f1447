// A downloaded page of any bytes: the listing cut out of it, read as the page
// loop reads it, and the company's city id taken from it into the next URL.
#include "fuzz/fuzz_check.h"

#include "lib/encoding.h"
#include "lib/json.h"
#include "scraper/answers.h"
#include "scraper/paging.h"
#include "scraper/runsettings.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

using namespace lib;
using namespace scraper;

namespace {

// The cut by the rule itself, on plain string views.
std::string_view ExpectedPayload(std::string_view page) {
    constexpr std::string_view listMarker = "var LIST = ";
    const size_t p = page.find(listMarker);
    if (p == std::string_view::npos) {
        std::string_view json = page.starts_with("\xEF\xBB\xBF") ? page.substr(3) : page;
        json.remove_prefix(std::min(json.find_first_not_of(" \t\n\r\f"), json.size()));
        return !json.empty() && json.front() == '{' ? json : std::string_view();
    }
    const size_t q = page.find("    var ", p);
    // The next "    var " may begin inside the marker's last blank: nothing lies between them.
    if (q == std::string_view::npos || q < p + listMarker.size())
        return {};
    std::string_view payload = page.substr(p + listMarker.size(), q - p - listMarker.size());
    if (const size_t semicolon = payload.rfind(';'); semicolon != std::string_view::npos)
        payload = payload.substr(0, semicolon);
    return payload;
}

std::string_view ExpectedCityId(std::string_view page) {
    constexpr std::string_view cityMarker = "&city_id[]=";
    const size_t p = page.find(cityMarker);
    if (p == std::string_view::npos)
        return {};
    const size_t start = p + cityMarker.size();
    const size_t q = page.find('&', start);
    if (q == std::string_view::npos)
        return {};
    return page.substr(start, q - start);
}

bool OnlyUrlCharacters(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u'#' || c == u'"')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const QByteArrayView page(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const QByteArrayView payload = CutPayload(page);
    const std::string_view expected = ExpectedPayload(bytes);
    FUZZ_CHECK_EQ(payload.toByteArray(), QByteArray(expected.data(), qsizetype(expected.size())));
    if (!payload.isEmpty())
        FUZZ_CHECK(payload.data() >= page.data() &&
                   payload.data() + payload.size() <= page.data() + page.size());

    // What the page loop reads of it.
    const lib::json::Document document = lib::json::Document::parse(payload);
    const lib::json::Value root = document.root();
    if (root.has("metadata")) {
        if (const lib::json::Value resultset = root.member("metadata.resultset")) {
            FUZZ_CHECK(root.member("metadata").isObject());
            FUZZ_CHECK_EQ(resultset.integer("count"), resultset.member("count").integer());
            resultset.integer("offset");
            if (const std::optional<QString> notice =
                    OffsetCapNotice(resultset.integer("count"), resultset.integer("limit"), 9950))
                FUZZ_CHECK(notice->startsWith(QStringLiteral("Найдено ")));
        }
    }
    // A listing, or a failure that names what came instead and where.
    const QString due = QStringLiteral("https://api.trudomir.ru/v1/collapsed_vacancies?q=");
    const std::optional<lib::Failure> failure = ListingFailure(page, payload, root, due);
    FUZZ_CHECK_EQ(failure.has_value(),
                  !(root.isObject() && (root.has("metadata") || root.array("vacancies").exists())));
    if (failure)
        FUZZ_CHECK(failure->text().endsWith(due));
    const lib::json::Array vacancies = root.array("vacancies");
    for (qsizetype i = 0; i < vacancies.size(); ++i)
        FUZZ_CHECK(vacancies.at(i).exists());

    const QString cityId = CityIdFromPage(page);
    const std::string_view expectedCity = ExpectedCityId(bytes);
    FUZZ_CHECK_EQ(cityId,
                  lib::enc::fromUtf8(QByteArrayView(expectedCity.data(), qsizetype(expectedCity.size()))));

    // Whatever the page holds, the id stays one value of the next URL.
    const QString siteRoot = QStringLiteral("https://trudomir.ru");
    const QString url = CompanyVacanciesBaseUrl(siteRoot, cityId, QStringLiteral("42"));
    FUZZ_CHECK(url.startsWith(siteRoot + QStringLiteral("/api/v1/vacancies/?city_id=") +
                              lib::enc::encodeKeyword(cityId) + QStringLiteral("&company_id=42&")));
    FUZZ_CHECK(OnlyUrlCharacters(url));
    // company_id, is_anonymous, limit, average_salary and fields: no "&" of the page's own.
    FUZZ_CHECK_EQ(url.count(u'&'), qsizetype(5));

    RunSettings start;
    start.mode = Mode::Query;
    start.cityId = cityId;
    start.categories = {cityId, QStringLiteral("name=") + cityId};
    const QString startUrl = BuildStartUrl(start, siteRoot, QStringLiteral("https://api.trudomir.ru"));
    FUZZ_CHECK(OnlyUrlCharacters(startUrl));
    return 0;
}
