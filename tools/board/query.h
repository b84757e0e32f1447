// Reading the board's request targets and deciding which vacancies a query
// selects: pure functions over the dataset, no sockets.
#pragma once

#include "tools/board/dataset.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace board {

// Lower case (every alphabet) with "ё" folded into "е", as the board compares
// keywords and place names.
std::string foldCase(std::string_view utf8);

// "%D0%BA" and "+" undone; invalid escapes kept as they stand.
std::string percentDecode(std::string_view text);

struct Target {
    std::string path;          // "/v1/geo", "/company/view/7&offset=10"
    std::string query;         // after the first "?", undecoded
    bool absoluteForm = false; // "http://host/path" as a proxy receives it
    std::string authority;     // host[:port] of an absolute form
};
Target parseTarget(std::string_view target);

// Decoded name/value pairs in order; names keep "[]".
using Params = std::vector<std::pair<std::string, std::string>>;
Params parseQuery(std::string_view query);
std::optional<std::string> param(const Params& params, std::string_view name);
std::vector<std::string> params(const Params& params, std::string_view name);
// A whole decimal number, or none.
std::optional<std::int64_t> toInteger(std::string_view text);

enum class Period { Any, Today, Three, Week, Month };
enum class Employer { Any, Direct, Agency };

// The filters of the search interface; paging is kept apart so that one
// filter's result serves all of its pages.
struct SearchFilter {
    std::string keyword;             // folded; empty: any
    std::vector<std::int64_t> roles; // category or role ids; empty: any
    bool unknownRole = false;        // a role id the board does not know: nothing matches
    Employer employer = Employer::Any;
    Period period = Period::Any;
    std::optional<std::int64_t> geo; // city, region or 113; none: anywhere
    bool ascending = false;
    bool operator==(const SearchFilter&) const = default;
};

struct Paging {
    std::int64_t offset = 0;
    std::int64_t limit = 25;
};

SearchFilter searchFilter(const Params& params);
Paging paging(const Params& params, std::int64_t defaultLimit, std::int64_t maxLimit);
std::int64_t periodSeconds(Period period); // 0 for Any

// Indices into Dataset::vacancies, newest first (oldest first when ascending).
std::vector<std::uint32_t> selectVacancies(const Dataset& data, const SearchFilter& filter);

enum GeoLevel : unsigned { GeoCity = 1, GeoRegion = 2, GeoCountry = 4 };
struct Place {
    int id = 0;
    std::string name;
    GeoLevel level = GeoCity;
    int parentId = 0;
};
inline constexpr std::size_t kGeoAnswerLimit = 20;
// Places whose folded name contains the folded text: cities in the order of
// their size, then regions, then the country; at most kGeoAnswerLimit.
// levels: "city,region,country" in any order and subset; empty means all.
std::vector<Place> findPlaces(const Dataset& data, std::string_view text, std::string_view levels);
// Whether id is a city, a region or the country of the board.
bool knownPlace(const Dataset& data, std::int64_t id);

} // namespace board
