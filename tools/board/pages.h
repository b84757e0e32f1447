// The bodies the board answers with, cut from the dataset.
#pragma once

#include "tools/board/dataset.h"
#include "tools/board/query.h"

#include <string>
#include <vector>

namespace board {

enum class Dialect { Api, Site }; // plain UTF-8 JSON, or \u escapes with "\/"

// {"metadata":{"resultset":{count, offset, limit}},"vacancies":[...]}: the
// page [offset, offset + limit) of the selection.
std::string listingJson(const Dataset& data, const std::vector<std::uint32_t>& selection, Paging page,
                        Dialect dialect);

inline constexpr std::int64_t kCompanyPageSize = 10;
// The company's HTML page: the listing after "var LIST = ", ended by ";" and a
// line beginning with "    var "; a link elsewhere holds "&city_id[]=ID&".
std::string companyPage(const Dataset& data, const Company& company, std::int64_t offset);

std::string geoJson(const std::vector<Place>& places);
std::string homePage(const Dataset& data);
std::string vacancyPage(const Dataset& data, const Vacancy& vacancy);
std::string errorPage(int status);
// What an unhappy board shows instead of the data: a form asking for proof of a human.
std::string humanCheckPage();
// A listing answer with the first vacancy's "id" taken out.
std::string withoutFirstId(const std::string& listing);
const char* reasonPhrase(int status);

} // namespace board
