/*
 * Turns request targets and query strings into typed values and looks them up in the dataset.
 * parseTarget splits off the query, parseQuery makes an ordered list of decoded pairs from it, and
 * searchFilter and paging read the parameters they know. selectVacancies then turns the filter
 * into indices into Dataset::vacancies, from which a page can be cut; findPlaces serves the place
 * lookup. Odd parameter values raise no error: they fall back to a default or narrow the search.
 * No state is kept between calls.
 */
#include "tools/board/query.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace board {

// Lower-casing comes first and turns "Ё" into "ё", so one replacement covers both: "Ёлка" and
// "елка" give the same result. A text compared with the result has to be folded too.
std::string foldCase(std::string_view utf8) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toLower();
    s.replace(QChar(u'ё'), QChar(u'е'));
    return s.toStdString();
}

// A plus sign means a space and "%2B" a plus. A "%" without two hex digits after it stays as
// written, so "100%" comes through unchanged. The result is bytes: "%D0%B0" gives two, which make
// one Cyrillic letter.
std::string percentDecode(std::string_view text) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

Target parseTarget(std::string_view target) {
    Target t;
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        // The length is tested first because std::equal reads as many characters of target as the
        // scheme has. Case is ignored on the target's side only; the schemes listed must be
        // lower-case.
        if (target.size() >= scheme.size() &&
            std::equal(scheme.begin(), scheme.end(), target.begin(), [](char a, char b) {
                return a == static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
            })) {
            t.absoluteForm = true;
            target.remove_prefix(scheme.size());
            const std::size_t end = std::min(target.find_first_of("/?"), target.size());
            t.authority = std::string(target.substr(0, end));
            target.remove_prefix(end);
            break;
        }
    }
    const std::size_t q = target.find('?');
    const std::string_view path = target.substr(0, q);
    t.path = path.empty() ? std::string(1, '/') : std::string(path);
    if (q != std::string_view::npos)
        t.query = std::string(target.substr(q + 1));
    return t;
}

Params parseQuery(std::string_view query) {
    Params out;
    while (!query.empty()) {
        // Pairs are cut before decoding, so an encoded "%26" or "%3D" stays inside its value. Only
        // the first "=" separates: "a=b=c" is a with the value "b=c". Repeated names are kept in
        // their order, which param() and params() rely on.
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!pair.empty()) {
            const std::size_t eq = pair.find('=');
            out.emplace_back(percentDecode(pair.substr(0, eq)), eq == std::string_view::npos
                                                                    ? std::string()
                                                                    : percentDecode(pair.substr(eq + 1)));
        }
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

// The first occurrence wins; a name given without a value yields an empty string, not nullopt.
std::optional<std::string> param(const Params& params, std::string_view name) {
    for (const auto& [key, value] : params) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

std::vector<std::string> params(const Params& params, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& [key, value] : params) {
        if (key == name)
            out.push_back(value);
    }
    return out;
}

std::optional<std::int64_t> toInteger(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so without the test of end "12a"
    // would pass as 12. Spaces, a leading "+" and values beyond 64 bits are refused as well.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

SearchFilter searchFilter(const Params& p) {
    SearchFilter f;
    f.keyword = foldCase(param(p, "q").value_or(""));
    std::vector<std::string> roles = params(p, "professional_role_id[]");
    for (std::string& r : params(p, "professional_role_id"))
        roles.push_back(std::move(r));
    for (const std::string& r : roles) {
        // A role that is no number must not simply vanish, or the search would widen to all roles;
        // unknownRole makes selectVacancies find nothing.
        if (const auto id = toInteger(r))
            f.roles.push_back(*id);
        else
            f.unknownRole = true;
    }
    std::sort(f.roles.begin(), f.roles.end());
    f.roles.erase(std::unique(f.roles.begin(), f.roles.end()), f.roles.end());
    const std::string employer = param(p, "employer_group").value_or("");
    f.employer = employer == "direct" ? Employer::Direct
                 : employer == "hr"   ? Employer::Agency
                                      : Employer::Any;
    const std::string period = param(p, "period").value_or("");
    f.period = period == "today"   ? Period::Today
               : period == "three" ? Period::Three
               : period == "week"  ? Period::Week
               : period == "month" ? Period::Month
                                   : Period::Any;
    // An empty geo_id counts as absent. A text that is no number becomes -1, which keeps the place
    // filter on instead of dropping it.
    if (const auto geo = param(p, "geo_id"); geo && !geo->empty())
        f.geo = toInteger(*geo).value_or(-1);
    f.ascending = param(p, "order_dir").value_or("desc") == "asc";
    return f;
}

Paging paging(const Params& p, std::int64_t defaultLimit, std::int64_t maxLimit) {
    Paging g;
    g.offset = std::max<std::int64_t>(0, toInteger(param(p, "offset").value_or("0")).value_or(0));
    g.limit = toInteger(param(p, "limit").value_or("")).value_or(defaultLimit);
    // A limit of 0 becomes 1 and one above maxLimit is cut to it; the default passes through here
    // too. maxLimit must be at least 1, since std::clamp needs ordered bounds.
    g.limit = std::clamp<std::int64_t>(g.limit, 1, maxLimit);
    return g;
}

std::int64_t periodSeconds(Period period) {
    constexpr std::int64_t day = 86400;
    switch (period) {
    case Period::Today:
        return day;
    case Period::Three:
        return 3 * day;
    case Period::Week:
        return 7 * day;
    case Period::Month:
        return 30 * day;
    case Period::Any:
        break;
    }
    // Any has no length; selectVacancies tests for it before it uses this value.
    return 0;
}

std::vector<std::uint32_t> selectVacancies(const Dataset& data, const SearchFilter& f) {
    std::vector<std::uint32_t> out;
    if (f.unknownRole)
        return out;
    // A category finds what is listed under it, a role what is listed under it.
    std::vector<int> categories, roles;
    for (const std::int64_t id : f.roles) {
        // Categories and roles share one parameter, and an id known as both counts as a category.
        if (data.catalogue.category(static_cast<int>(id)))
            categories.push_back(static_cast<int>(id));
        else if (data.catalogue.role(static_cast<int>(id)))
            roles.push_back(static_cast<int>(id));
    }
    // Ids unknown to the catalogue were dropped above. When none is left the search finds nothing,
    // but an unknown id beside a known one is just ignored.
    if (!f.roles.empty() && roles.empty() && categories.empty())
        return out;
    // The binary search in listed needs both vectors sorted.
    std::sort(categories.begin(), categories.end());
    std::sort(roles.begin(), roles.end());
    const auto listed = [&](const Vacancy& v) {
        const auto in = [](const std::vector<int>& ids, int id) {
            return std::binary_search(ids.begin(), ids.end(), id);
        };
        // With roleUnlisted set, roleId does not count, and the vacancy is found through its
        // category or second role. One that matches several ids still appears once, as the loop
        // below goes over vacancies.
        return in(categories, v.categoryId) || (!v.roleUnlisted && in(roles, v.roleId)) ||
               (v.secondRoleId != 0 && in(roles, v.secondRoleId));
    };

    std::vector<char> cityAllowed;
    if (f.geo && *f.geo != kCountryId) {
        // One flag per city, by position in data.cities, so a region is resolved to its cities
        // once. The vector stays empty without a place or for the whole country, which the loop
        // reads as no limit.
        cityAllowed.assign(data.cities.size(), 0);
        for (std::size_t i = 0; i < data.cities.size(); ++i)
            cityAllowed[i] = data.cities[i].id == *f.geo || data.cities[i].regionId == *f.geo;
    }
    const std::int64_t since = f.period == Period::Any ? std::numeric_limits<std::int64_t>::min()
                                                       : data.options.now - periodSeconds(f.period);

    for (std::uint32_t i = 0; i < data.vacancies.size(); ++i) {
        const Vacancy& v = data.vacancies[i];
        // The start of the period is excluded: with now at 1796115600, "today" gives 1796029200,
        // and a vacancy of exactly that second is left out.
        if (v.modTime <= since)
            continue;
        if (!f.roles.empty() && !listed(v))
            continue;
        if (f.employer != Employer::Any &&
            data.companies[v.company].agency != (f.employer == Employer::Agency))
            continue;
        if (!cityAllowed.empty() && !cityAllowed[data.cityIndex.at(v.cityId)])
            continue;
        // The keyword is matched as one phrase, spaces included, and may begin in the middle of a
        // word.
        if (!f.keyword.empty() &&
            !memmem(v.searchText.data(), v.searchText.size(), f.keyword.data(), f.keyword.size()))
            continue;
        out.push_back(i);
    }
    // The dataset is kept newest first and the loop keeps its order, so reversing is all that
    // ascending order takes.
    if (f.ascending)
        std::reverse(out.begin(), out.end());
    return out;
}

bool knownPlace(const Dataset& data, std::int64_t id) {
    return id == kCountryId ||
           std::any_of(data.cities.begin(), data.cities.end(), [id](const City& c) { return c.id == id; }) ||
           std::any_of(data.regions.begin(), data.regions.end(),
                       [id](const Region& r) { return r.id == id; });
}

std::vector<Place> findPlaces(const Dataset& data, std::string_view text, std::string_view levels) {
    unsigned wanted = 0;
    for (const auto& [name, bit] :
         {std::pair{"city", GeoCity}, std::pair{"region", GeoRegion}, std::pair{"country", GeoCountry}}) {
        // A plain substring test, so any separator will do: "city,region" sets two bits. If no
        // level is recognised, all three are searched.
        if (levels.find(name) != std::string_view::npos)
            wanted |= bit;
    }
    if (wanted == 0)
        wanted = GeoCity | GeoRegion | GeoCountry;
    const std::string needle = foldCase(text);
    std::vector<Place> out;
    // An empty needle is found in every name, so an empty text offers all places of the wanted
    // levels up to the limit.
    auto offer = [&](int id, const std::string& name, GeoLevel level, int parent) {
        if (out.size() < kGeoAnswerLimit && (wanted & level) &&
            foldCase(name).find(needle) != std::string::npos)
            out.push_back({id, name, level, parent});
    };
    std::vector<const City*> cities;
    for (const City& c : data.cities)
        cities.push_back(&c);
    // The limit makes the order count: heavier cities come first, then regions, and the country
    // gets only a place left over. Cities of equal weight keep the dataset's order.
    std::stable_sort(cities.begin(), cities.end(),
                     [](const City* a, const City* b) { return a->weight > b->weight; });
    for (const City* c : cities)
        offer(c->id, c->name, GeoCity, c->regionId);
    for (const Region& r : data.regions)
        offer(r.id, r.name, GeoRegion, kCountryId);
    offer(kCountryId, "Россия", GeoCountry, 0);
    return out;
}

} // namespace board
