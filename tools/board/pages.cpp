/*
 * Builds the bodies of the board's answers as strings: JSON for listings and places, HTML for the
 * site's pages. Nothing here searches or keeps state; the functions get a dataset with ready
 * indices, records or places and write them out. listingJson cuts one page from a selection, and
 * companyPage embeds its site form in a script, where a client can pick the data out again. The
 * error page, the human check and withoutFirstId supply the answers of a board that misbehaves.
 */
#include "tools/board/pages.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

namespace board {
namespace {

// Leaves "&" as it is, because a title may already hold "&amp;" and escaping it again would show
// the entity as text. Going byte by byte is fine for UTF-8: the three characters replaced are
// ASCII and never occur inside a longer sequence.
std::string html(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Company titles arrive with "&amp;" already in them; show them as the site does.
std::string companyName(const Company& c) {
    return html(c.title);
}

// The title goes in as given, so text that may hold markup characters has to pass html() first.
// The body element stays open; kFoot closes it.
std::string pageHead(std::string_view title) {
    return "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           std::string(title) +
           "</title>\n<link rel=\"stylesheet\" href=\"/static/css/main.css\">\n</head>\n<body>\n"
           "<header class=\"top\"><a href=\"/\" class=\"logo\">Трудомир</a>"
           "<nav><a href=\"/vacancies/\">Вакансии</a> <a href=\"/resumes/\">Резюме</a> "
           "<a href=\"/employers/\">Работодателям</a></nav></header>\n";
}

const std::string kFoot = "<footer>© 2008–2026 Трудомир — работа и вакансии</footer>\n</body>\n</html>\n";

} // namespace

std::string listingJson(const Dataset& data, const std::vector<std::uint32_t>& selection, Paging page,
                        Dialect dialect) {
    // The count sent is that of the whole selection, not of the page, so a client can tell from
    // any page how much there is to fetch.
    const auto count = static_cast<std::int64_t>(selection.size());
    std::string out = "{\"metadata\":{\"resultset\":{\"count\":" + std::to_string(count) +
                      ",\"offset\":" + std::to_string(page.offset) +
                      ",\"limit\":" + std::to_string(page.limit) + "}},\"vacancies\":[";
    // With 25 selected, offset 20 and limit 10, end is 25 and five items follow. An offset at or
    // past the count runs neither loop and gives an empty array with the true count.
    const std::int64_t end = std::min(count, page.offset + page.limit);
    if (dialect == Dialect::Api) {
        // API items are ready strings, so their total is cheap to add up and saves growing a large
        // buffer again and again. The 2 is for the closing brackets, the 1 per item for its comma.
        // Site items are built on demand, so their size is not known beforehand.
        std::size_t size = out.size() + 2;
        for (std::int64_t i = page.offset; i < end; ++i)
            size += data.vacancies[selection[static_cast<std::size_t>(i)]].apiItem.size() + 1;
        out.reserve(size);
    }
    for (std::int64_t i = page.offset; i < end; ++i) {
        const Vacancy& v = data.vacancies[selection[static_cast<std::size_t>(i)]];
        if (i > page.offset)
            out += ',';
        out += dialect == Dialect::Api ? v.apiItem : siteItemJson(data, v);
    }
    out += "]}";
    return out;
}

std::string companyPage(const Dataset& data, const Company& company, std::int64_t offset) {
    // company.cityId has to name a city of the dataset, as the pointer is dereferenced at once.
    const City& city = *data.city(company.cityId);
    const std::string id = std::to_string(company.id);
    const std::string cityId = std::to_string(city.id);
    // company.vacancies already is a selection, newest first, so no search is needed. The site
    // form matters here: it writes "/" as "\/", so a closing script tag inside some text cannot
    // end the script block early.
    const std::string listing =
        listingJson(data, company.vacancies, {offset, kCompanyPageSize}, Dialect::Site);
    std::string out =
        pageHead("Работа в компании " + companyName(company) + " — вакансии в городе " + city.name);
    out += "<main class=\"company\" data-company=\"" + id + "\">\n<h1>" + companyName(company) + "</h1>\n";
    out +=
        "<p class=\"company-city\">" + city.name + (company.agency ? ", кадровое агентство" : "") + "</p>\n";
    if (!company.site.empty())
        out += "<p class=\"company-site\"><a href=\"" + company.site + "\" rel=\"nofollow\">" + company.site +
               "</a></p>\n";
    // The parameter after the city id supplies the "&" that closes "&city_id[]=ID&", the form
    // pages.h promises; keep one there when changing the link.
    out += "<p><a class=\"all-vacancies\" href=\"/vacancies/?company_id=" + id + "&city_id[]=" + cityId +
           "&is_anonymous=0\">Все вакансии компании (" + std::to_string(company.vacancies.size()) +
           ")</a></p>\n";
    out += "<div id=\"vacancy-list\"></div>\n<div id=\"pager\"></div>\n</main>\n";
    // The layout is part of what pages.h promises: the line after LIST must begin with four spaces
    // and "var ", so that a reader can find where the JSON ends.
    out += "<script>\n    var COMPANY_ID = " + id + ";\n    var LIST = " + listing +
           ";\n    var PAGE_SIZE = " + std::to_string(kCompanyPageSize) + ";\n    var CITY_ID = " + cityId +
           ";\n    renderVacancies(LIST, document.getElementById('vacancy-list'));\n</script>\n";
    out += kFoot;
    return out;
}

std::string geoJson(const std::vector<Place>& places) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("geo");
    w.StartArray();
    for (const Place& p : places) {
        w.StartObject();
        w.Key("id");
        w.Int(p.id);
        w.Key("name");
        w.String(p.name.c_str(), static_cast<rapidjson::SizeType>(p.name.size()));
        w.Key("level");
        w.String(p.level == GeoCity ? "city" : p.level == GeoRegion ? "region" : "country");
        // A parent of 0 means none, which is what findPlaces gives the country; the member is then
        // left out.
        if (p.parentId) {
            w.Key("parent_id");
            w.Int(p.parentId);
        }
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}

std::string homePage(const Dataset& data) {
    std::string out = pageHead("Трудомир — работа и вакансии");
    out += "<main class=\"home\">\n<h1>Работа найдётся для каждого</h1>\n<p>" +
           std::to_string(data.vacancies.size()) + " вакансий от " + std::to_string(data.companies.size()) +
           " работодателей</p>\n<form action=\"/vacancies/\" method=\"get\"><input name=\"q\" "
           "placeholder=\"Должность или компания\"><button>Найти</button></form>\n<ul class=\"cities\">\n";
    for (std::size_t i = 0; i < std::min<std::size_t>(data.cities.size(), 12); ++i)
        out += "<li><a href=\"/vacancies/?city_id[]=" + std::to_string(data.cities[i].id) + "\">" +
               data.cities[i].name + "</a></li>\n";
    out += "</ul>\n</main>\n" + kFoot;
    return out;
}

std::string vacancyPage(const Dataset& data, const Vacancy& v) {
    const Company& company = data.companies[v.company];
    std::string out = pageHead(html(v.header) + " — работа в " + data.city(v.cityId)->name);
    // A vacancy without a salary shows a fixed phrase here, where the JSON forms carry null.
    out += "<main class=\"vacancy\">\n<h1>" + html(v.header) + "</h1>\n<p class=\"salary\">" +
           html(v.salary.value_or("з/п не указана")) + "</p>\n<p><a href=\"/company/view/" +
           std::to_string(company.id) + "\">" + companyName(company) +
           "</a></p>\n<div class=\"description\">" + v.description + "</div>\n</main>\n" + kFoot;
    return out;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // A status not listed still gets a phrase, so the result is never null and errorPage can
    // append it directly.
    default:
        return "Error";
    }
}

std::string humanCheckPage() {
    return "<!DOCTYPE html>\n<html lang=\"ru\">\n<head><meta "
           "charset=\"utf-8\"><title>Проверка</title></head>\n"
           "<body>\n<h1>Подтвердите, что запросы отправляли вы, а не робот</h1>\n"
           "<form method=\"post\" action=\"/showcaptcha\"><img src=\"/captcha.png\" alt=\"\">"
           "<input name=\"rep\"><button>Отправить</button></form>\n</body>\n</html>\n";
}

std::string withoutFirstId(const std::string& listing) {
    rapidjson::Document doc;
    doc.Parse(listing.c_str(), listing.size());
    // The order of the tests matters: rapidjson's operator[] asserts that the member or element
    // exists, so each lookup follows the test that guards it. Text that is not such a listing, or
    // one with no vacancies, comes back unchanged.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("vacancies") ||
        !doc["vacancies"].IsArray() || doc["vacancies"].Empty() || !doc["vacancies"][0].IsObject())
        return listing;
    doc["vacancies"][0].RemoveMember("id");
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    doc.Accept(w);
    return {buffer.GetString(), buffer.GetSize()};
}

std::string errorPage(int status) {
    const std::string line = std::to_string(status) + " " + reasonPhrase(status);
    return "<html>\r\n<head><title>" + line + "</title></head>\r\n<body>\r\n<center><h1>" + line +
           "</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
}

} // namespace board
