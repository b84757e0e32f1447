// The board's generated world: catalogue, geography, companies and vacancies,
// made deterministically from a seed. Every answer the board gives is cut from
// this data, and tests read it to know what to expect.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace board {

struct Role {
    int id = 0;
    std::string name;
    int categoryId = 0;
};

struct Category {
    int id = 0;
    std::string name;
    std::vector<int> roleIds;
};

// The catalogue the program ships as "cats.html" (embedded at build time).
struct Catalogue {
    std::vector<Category> categories;
    std::vector<Role> roles;
    const Role* role(int id) const;
    const Category* category(int id) const;
};
Catalogue parseCatalogue(std::string_view json); // throws std::runtime_error when malformed
const std::string& embeddedCatalogueJson();

inline constexpr int kCountryId = 113;

struct Region {
    int id = 0;
    std::string name;
};

struct City {
    int id = 0;
    std::string name;
    int regionId = 0;
    int utcOffsetMinutes = 180;
    std::string subdomain; // of absolute vacancy addresses
    int weight = 1;        // relative number of vacancies
    std::string phoneCode; // of its fixed lines: with the subscriber's number, ten digits
};

// A number as code and subscriber's digits: "916" and "1234567", "4212" and
// "123456"; descriptions and cards write it in their own forms.
struct Phone {
    std::string code;
    std::string subscriber;
    std::string digits() const { return code + subscriber; } // the national number
};

struct Company {
    int id = 0;
    std::string title; // as the board sends it: may hold "&amp;", quotes, guillemets
    int cityId = 0;    // home city: the "&city_id[]=" of its page
    bool agency = false;
    std::string site;                     // may be empty
    std::vector<std::uint32_t> vacancies; // indices into Dataset::vacancies, newest first

    // With DatasetOptions::descriptionContacts, the contacts its cards and
    // descriptions mostly draw from, and the registration numbers its
    // descriptions may quote; empty otherwise.
    std::vector<Phone> phones;
    std::vector<std::string> emails;
    std::vector<std::string> people; // contact names as cards give them
    std::string inn, ogrn;           // a sole trader's are the longer ones
};

// A contact as the board sends it; an empty optional is a missing member.
struct Contact {
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> url;
    std::optional<std::string> address;
    std::optional<std::vector<std::string>> phones;
};

enum class UrlForm : std::uint8_t { Absolute, Relative, Missing };
enum class MemberForm : std::uint8_t { Present, Missing, Null };

struct Vacancy {
    std::int64_t id = 0;
    std::string header;
    std::uint32_t company = 0; // index into Dataset::companies
    int cityId = 0;
    int roleId = 0;     // the role its texts are made for
    int categoryId = 0; // the category it is listed under: its role's
    // Listed under no role the catalogue knows (its category's search finds
    // it, no role's does), as a board's newer roles are.
    bool roleUnlisted = false;
    int secondRoleId = 0;     // listed under this role as well; 0: none
    std::int64_t addTime = 0; // seconds since the epoch
    std::int64_t modTime = 0;
    std::optional<std::string> salary; // none: null
    int salaryMin = 0, salaryMax = 0;
    int views = 0;
    int workingType = 0; // index into workingTypes()
    MemberForm workingTypeForm = MemberForm::Present;
    UrlForm urlForm = UrlForm::Absolute;
    bool addDateNull = false;
    std::string description;
    MemberForm listingContactForm = MemberForm::Present;
    Contact listingContact; // partial, as result pages show it
    MemberForm cardContactForm = MemberForm::Present;
    Contact cardContact;    // full: name, e-mail, site, phones
    std::string searchText; // lower-cased title and description, for q

    std::string apiItem; // as the search interface lists it: plain UTF-8 JSON, serialized once
    std::uint32_t contactBegin = 0, contactEnd = 0; // its "contact" member, comma before it included
};

const std::vector<std::string>& workingTypes();

// The role id an unlisted vacancy shows: none the catalogue knows.
inline constexpr int kUnlistedRoleId = 999;

struct DatasetOptions {
    std::uint64_t seed = 1;
    int vacancies = 12000;
    int companies = 0; // 0: one per twenty vacancies, at least five
    // The board's "now": dates lie in the two months before it and periods
    // count back from it. Fixed, so the data never depends on the clock.
    std::int64_t now = 1796115600; // 2026-12-01T12:00:00+03:00
    // The layout of a search over the board's offset cap (see README.md):
    // "Продажи" holds most vacancies, split among its roles and employer
    // types in fixed shares, with unlisted and doubly listed vacancies.
    bool overCap = false;
    // Contacts as real boards carry them (see README.md): each company a pool
    // of phones, e-mails and people that its cards mostly take theirs from;
    // descriptions with contact paragraphs in the forms people write, and
    // numbers that are not phones. Its draws come from an engine of their own,
    // so everything else stays as without it.
    bool descriptionContacts = false;
    bool operator==(const DatasetOptions&) const = default;
};

struct Dataset {
    DatasetOptions options;
    Catalogue catalogue;
    std::vector<Region> regions;
    std::vector<City> cities;
    std::vector<Company> companies;
    std::vector<Vacancy> vacancies; // newest first (modTime, then id, descending)

    const City* city(int id) const;
    const Region* region(int id) const;
    const Company* company(int id) const;
    const Vacancy* vacancy(std::int64_t id) const;

    std::unordered_map<int, std::size_t> cityIndex, regionIndex, companyIndex;
    std::unordered_map<std::int64_t, std::uint32_t> vacancyIndex;
};

// The site answers as a PHP back end would: every non-ASCII character as a \u
// escape (surrogate pairs beyond the BMP) and every "/" as "\/". Made on
// demand from the listing form: escaped Cyrillic is six times its size.
std::string siteItemJson(const Dataset& data, const Vacancy& vacancy); // listing form
std::string cardJson(const Dataset& data, const Vacancy& vacancy);     // the whole card answer

Dataset generateDataset(const DatasetOptions& options);
// Generated once per distinct options in a process and shared: fixtures start
// many boards with the same data.
std::shared_ptr<const Dataset> sharedDataset(const DatasetOptions& options);

// "2026-03-02T12:00:00+03:00" in the given zone.
std::string isoDate(std::int64_t epochSeconds, int utcOffsetMinutes);

} // namespace board
