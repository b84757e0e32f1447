/*
 * Builds an artificial job board in memory from a seed and renders its vacancies as JSON.
 * generateDataset draws companies, then bare vacancies, then numbers and sorts them, and only
 * after that writes titles, texts, contacts and JSON, because those depend on the final role,
 * employer and id. The state that ties it all together is the random engine: each draw shifts the
 * ones after it, so adding, dropping or moving a draw changes the data a seed stands for.
 * siteItemJson and cardJson later work from the JSON stored with each vacancy, and sharedDataset
 * keeps finished datasets for reuse by equal options.
 */
#include "tools/board/dataset.h"

#include "tools/board/query.h"
#include "tools/board/texts.h"

#include <QString>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>

namespace board {
namespace {

// std::uniform_int_distribution differs between standard libraries; this
// mapping of the engine's output does not, so a seed means the same data
// everywhere.
class Rng {
public:
    // The standard fixes the output of mt19937_64 for a given seed, so the sequence is the same on
    // each platform as long as the methods below do their own arithmetic on it.
    explicit Rng(std::uint64_t seed) : engine_(seed) {}
    // One draw reduced to 0..n-1. n must not be zero, so a pool or list has to be known non-empty
    // before it is picked from.
    std::uint64_t below(std::uint64_t n) { return engine_() % n; }
    // Both ends are included: between(2, 4) takes below(3), which is 0, 1 or 2, and adds 2. high
    // must not be less than low.
    int between(int low, int high) {
        return low + static_cast<int>(below(static_cast<std::uint64_t>(high - low + 1)));
    }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2 to the power
    // -53. The result is at least 0 and always below 1, so chance(0) never holds and chance(1)
    // always does.
    double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }
    std::string_view pick(texts::Pool pool) { return pool[below(pool.size())]; }
    // Picks an index with a probability proportional to its weight, at the cost of one draw. total
    // must be the sum of the weights. With weights 10, 4, 4 and a draw of 12, taking off 10 leaves
    // 2, taking off 4 leaves -2, and the index is 1.
    template <class Weights> std::size_t weighted(const Weights& weights, long total) {
        long r = static_cast<long>(below(static_cast<std::uint64_t>(total)));
        for (std::size_t i = 0; i < weights.size(); ++i) {
            r -= weights[i];
            if (r < 0)
                return i;
        }
        // Reached only when total is larger than the sum of the weights; the last index then takes
        // the surplus.
        return weights.size() - 1;
    }

private:
    // Shared by all methods, which each advance it, so an Rng is passed by reference; a copy would
    // repeat the same draws.
    std::mt19937_64 engine_;
};

// A region added to the table below also needs an entry in taxRegion, which throws for a region it
// does not know once the contacts option asks for it.
struct RegionRow {
    int id;
    const char* name;
};
constexpr std::array kRegions{
    RegionRow{1001, "Московская область"},
    RegionRow{1002, "Ленинградская область"},
    RegionRow{1003, "Свердловская область"},
    RegionRow{1004, "Новосибирская область"},
    RegionRow{1005, "Республика Татарстан"},
    RegionRow{1006, "Нижегородская область"},
    RegionRow{1007, "Краснодарский край"},
    RegionRow{1008, "Самарская область"},
    RegionRow{1009, "Ростовская область"},
    RegionRow{1010, "Челябинская область"},
    RegionRow{1011, "Республика Башкортостан"},
    RegionRow{1012, "Красноярский край"},
    RegionRow{1013, "Воронежская область"},
    RegionRow{1014, "Пермский край"},
    RegionRow{1015, "Приморский край"},
    RegionRow{1016, "Хабаровский край"},
    RegionRow{1017, "Орловская область"},
    RegionRow{1018, "Калининградская область"},
    RegionRow{1019, "Ханты-Мансийский автономный округ — Югра"},
};

// The fields are copied by position into a City in generateDataset, so their order matters there.
// region refers to an id of kRegions, offsetMinutes is the local time's distance from UTC, and an
// empty subdomain puts the city's vacancies on the bare domain.
struct CityRow {
    int id;
    const char* name;
    int region;
    int offsetMinutes;
    const char* subdomain;
    int weight;
    const char* phoneCode;
};
// weight is relative to the sum of the column, so a new row slightly lowers the share of the
// others and changes the data of existing seeds. phoneCode must leave room in ten digits for a
// subscriber's number of at least four: "81371" leaves five.
constexpr std::array kCities{
    CityRow{1, "Москва", 1001, 180, "", 300, "495"},
    CityRow{2, "Санкт-Петербург", 1002, 180, "spb", 150, "812"},
    CityRow{3, "Екатеринбург", 1003, 300, "ekb", 40, "343"},
    CityRow{4, "Новосибирск", 1004, 420, "nsk", 40, "383"},
    CityRow{5, "Казань", 1005, 180, "kazan", 36, "843"},
    CityRow{6, "Нижний Новгород", 1006, 180, "nn", 34, "831"},
    CityRow{7, "Краснодар", 1007, 180, "krd", 34, "861"},
    CityRow{8, "Самара", 1008, 240, "samara", 30, "846"},
    CityRow{9, "Ростов-на-Дону", 1009, 180, "rostov", 30, "863"},
    CityRow{10, "Челябинск", 1010, 300, "chel", 28, "351"},
    CityRow{11, "Уфа", 1011, 300, "ufa", 26, "347"},
    CityRow{12, "Красноярск", 1012, 420, "krsk", 26, "391"},
    CityRow{13, "Воронеж", 1013, 180, "vrn", 24, "473"},
    CityRow{14, "Пермь", 1014, 300, "perm", 24, "342"},
    CityRow{15, "Владивосток", 1015, 600, "vl", 14, "423"},
    CityRow{16, "Хабаровск", 1016, 600, "khv", 12, "4212"},
    CityRow{17, "Орёл", 1017, 180, "orel", 8, "4862"},
    CityRow{18, "Калининград", 1018, 120, "kaliningrad", 12, "4012"},
    CityRow{19, "Сургут", 1019, 300, "surgut", 10, "3462"},
    CityRow{20, "Подольск", 1001, 180, "podolsk", 8, "4967"},
    CityRow{21, "Химки", 1001, 180, "khimki", 7, "495"},
    CityRow{22, "Балашиха", 1001, 180, "balashikha", 8, "495"},
    CityRow{23, "Мытищи", 1001, 180, "mytishchi", 6, "495"},
    CityRow{24, "Королёв", 1001, 180, "korolev", 5, "495"},
    CityRow{25, "Люберцы", 1001, 180, "lyubertsy", 6, "495"},
    CityRow{26, "Гатчина", 1002, 180, "gatchina", 3, "81371"},
    CityRow{27, "Выборг", 1002, 180, "vyborg", 3, "81378"},
    CityRow{28, "Всеволожск", 1002, 180, "vsevolozhsk", 3, "81370"},
    CityRow{29, "Нижний Тагил", 1003, 300, "ntagil", 5, "3435"},
    CityRow{30, "Каменск-Уральский", 1003, 300, "kamensk", 3, "3439"},
    CityRow{31, "Бердск", 1004, 420, "berdsk", 2, "38341"},
    CityRow{32, "Набережные Челны", 1005, 180, "chelny", 7, "8552"},
    CityRow{33, "Нижнекамск", 1005, 180, "nizhnekamsk", 4, "8555"},
    CityRow{34, "Альметьевск", 1005, 180, "almetyevsk", 3, "8553"},
    CityRow{35, "Дзержинск", 1006, 180, "dzerzhinsk", 3, "8313"},
    CityRow{36, "Арзамас", 1006, 180, "arzamas", 2, "83147"},
    CityRow{37, "Сочи", 1007, 180, "sochi", 8, "862"},
    CityRow{38, "Новороссийск", 1007, 180, "novoross", 5, "8617"},
    CityRow{39, "Армавир", 1007, 180, "armavir", 3, "86137"},
    CityRow{40, "Тольятти", 1008, 240, "tlt", 9, "8482"},
    CityRow{41, "Сызрань", 1008, 240, "syzran", 3, "8464"},
    CityRow{42, "Таганрог", 1009, 180, "taganrog", 4, "8634"},
    CityRow{43, "Шахты", 1009, 180, "shakhty", 3, "8636"},
    CityRow{44, "Волгодонск", 1009, 180, "volgodonsk", 2, "8639"},
    CityRow{45, "Магнитогорск", 1010, 300, "mgn", 6, "3519"},
    CityRow{46, "Златоуст", 1010, 300, "zlatoust", 2, "3513"},
    CityRow{47, "Стерлитамак", 1011, 300, "sterlitamak", 3, "3473"},
    CityRow{48, "Салават", 1011, 300, "salavat", 2, "3476"},
    CityRow{49, "Норильск", 1012, 420, "norilsk", 3, "3919"},
    CityRow{50, "Ачинск", 1012, 420, "achinsk", 2, "39151"},
    CityRow{51, "Борисоглебск", 1013, 180, "borisoglebsk", 1, "47354"},
    CityRow{52, "Березники", 1014, 300, "berezniki", 2, "3424"},
    CityRow{53, "Находка", 1015, 600, "nakhodka", 2, "4236"},
    CityRow{54, "Уссурийск", 1015, 600, "ussuriysk", 2, "4234"},
    CityRow{55, "Комсомольск-на-Амуре", 1016, 600, "kms", 3, "4217"},
    CityRow{56, "Ливны", 1017, 180, "livny", 1, "48677"},
    CityRow{57, "Советск", 1018, 120, "sovetsk", 1, "40161"},
    CityRow{58, "Нижневартовск", 1019, 300, "nv", 4, "3466"},
    CityRow{59, "Ханты-Мансийск", 1019, 300, "hm", 2, "3467"},
    CityRow{60, "Мценск", 1017, 180, "mtsensk", 1, "48646"},
};

// How many vacancies each category of the catalogue gets, in catalogue order.
constexpr std::array kCategoryWeights{10, 4, 4, 8, 7, 5, 5, 6, 3, 2, 3, 3, 2,
                                      2,  1, 2, 3, 2, 1, 3, 2, 1, 1, 1, 2, 1};
// In the order of workingTypes(), since the drawn index is used there directly; both lists must
// keep the same length. The weights add up to 100, so each reads as a percentage.
constexpr std::array kWorkingTypeWeights{50, 20, 8, 6, 5, 6, 5};

// Seconds in a day; dates here are counted in seconds since the epoch.
constexpr std::int64_t kDay = 86400;

std::string str(std::string_view v) {
    return std::string(v);
}

// Goes through UTF-16 because a Cyrillic letter takes two bytes in UTF-8 and lowering the first
// byte alone would break it. Empty text comes back empty.
std::string lowerFirst(std::string_view utf8) {
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (!s.isEmpty())
        s[0] = s[0].toLower();
    return s.toStdString();
}

// Turns a name into the Latin form used in domains and mailboxes. Letters go through the table,
// Latin letters and digits stay, and a run of anything else becomes one hyphen, with none at
// either end.
std::string transliterate(std::string_view utf8) {
    static const std::map<char16_t, const char*> table{
        {u'а', "a"},  {u'б', "b"},  {u'в', "v"},  {u'г', "g"},  {u'д', "d"},  {u'е', "e"},   {u'ё', "e"},
        {u'ж', "zh"}, {u'з', "z"},  {u'и', "i"},  {u'й', "y"},  {u'к', "k"},  {u'л', "l"},   {u'м', "m"},
        {u'н', "n"},  {u'о', "o"},  {u'п', "p"},  {u'р', "r"},  {u'с', "s"},  {u'т', "t"},   {u'у', "u"},
        {u'ф', "f"},  {u'х', "kh"}, {u'ц', "ts"}, {u'ч', "ch"}, {u'ш', "sh"}, {u'щ', "sch"}, {u'ъ', ""},
        {u'ы', "y"},  {u'ь', ""},   {u'э', "e"},  {u'ю', "yu"}, {u'я', "ya"},
    };
    // The escaped ampersand is replaced before the mapping, or its letters "amp" would end up in
    // the name: "Альфа &amp; Ко" becomes "alfa-i-ko".
    const QString lower = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
                              .replace(QStringLiteral("&amp;"), QStringLiteral("и"))
                              .toLower();
    std::string out;
    for (const QChar c : lower) {
        // Looked up before the Latin range test; the hard and soft signs are in the table with an
        // empty string, so they vanish instead of leaving a hyphen.
        if (const auto it = table.find(c.unicode()); it != table.end())
            out += it->second;
        else if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            out += static_cast<char>(c.unicode());
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    // A name that ends in a quote or a bracket would otherwise leave a hyphen just before the
    // domain's dot.
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out;
}

// Groups digits by three from the right: for 45000 the digit at index 2 has three digits from it
// to the end, so a space goes before it, giving "45 000". Meant for values that are not negative,
// since a minus sign would be counted as a digit.
std::string thousands(int value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ' ';
        out += digits[i];
    }
    return out;
}

struct Person {
    std::string first, patronymic, surname;
};

// The draws sit in a braced list, which the language evaluates from left to right, unlike function
// arguments, so first name, patronymic and surname are drawn in the same order everywhere. About
// 65 % of the people are women, and the three parts agree in gender.
Person person(Rng& rng) {
    if (rng.chance(0.65))
        return {str(rng.pick(texts::femaleFirst())), str(rng.pick(texts::femalePatronymics())),
                str(rng.pick(texts::femaleSurnames()))};
    return {str(rng.pick(texts::maleFirst())), str(rng.pick(texts::malePatronymics())),
            str(rng.pick(texts::maleSurnames()))};
}

// Makes a number in the card's style for the default data: half are mobiles, 15 % of the rest are
// toll-free, the others are fixed lines. All of them end in two pairs of digits joined by a
// hyphen, which contacts() relies on when it masks a number.
std::string phoneNumber(Rng& rng, int cityId) {
    char buf[64];
    // Drawn before the form is chosen. Declarators separated by commas are evaluated in order, so
    // a, b and c are safe from the compiler's freedom over arguments.
    const int a = rng.between(100, 999), b = rng.between(10, 99), c = rng.between(10, 99);
    if (rng.chance(0.5)) {
        std::snprintf(buf, sizeof buf, "+7 (9%02d) %03d-%02d-%02d", rng.between(0, 99), a, b, c);
    } else if (rng.chance(0.15)) {
        std::snprintf(buf, sizeof buf, "8 (800) %03d-%02d-%02d", a, b, c);
    } else {
        // Derived from the id rather than taken from the city's own phoneCode: city 3 gives 300 +
        // 21 = 321. The result stays within 300 to 899, so it never looks like a mobile code.
        const int code = cityId == 1 ? 495 : cityId == 2 ? 812 : 300 + (cityId * 7) % 600;
        std::snprintf(buf, sizeof buf, "+7 (%03d) %03d-%02d-%02d", code, a, b, c);
    }
    return buf;
}

// Draws a title no earlier company has. agency and root are outputs: root is the bare name from
// which the site and the mailboxes are made. ampersandNext moves through the list of names with an
// ampersand, each used at most once.
std::string companyTitle(Rng& rng, std::set<std::string>& used, bool& agency, std::string& root,
                         std::size_t& ampersandNext) {
    for (int attempt = 0;; ++attempt) {
        // Reset on each attempt, because the previous one may have drawn an agency whose title was
        // already taken.
        agency = false;
        std::string title;
        const double kind = rng.unit();
        // Once the ampersand names run out, draws below 0.04 fall through to the next branch and
        // make agencies instead.
        if (kind < 0.04 && ampersandNext < texts::ampersandCompanies().size()) {
            root = str(texts::ampersandCompanies()[ampersandNext++]);
            title = "ООО \"" + root + "\"";
        } else if (kind < 0.12) {
            agency = true;
            root = str(rng.pick(texts::agencyRoots()));
            title = "Кадровое агентство «" + root + "»";
        } else if (kind < 0.17) {
            // The prefix matters later: contactPool tells a sole trader by it and gives the longer
            // registration numbers.
            const Person p = person(rng);
            root = p.surname;
            title = "ИП " + p.surname + " " + p.first + " " + p.patronymic;
        } else {
            // One draw a statement: the operands of + are evaluated in an order
            // each compiler chooses, and the data must not depend on it.
            const std::string suffix = str(rng.pick(texts::companySuffixes()));
            root = str(rng.pick(texts::companyRoots())) + suffix;
            const std::string form = str(rng.pick(texts::companyForms()));
            const double quotes = rng.unit();
            if (quotes < 0.45)
                title = form + " «" + root + "»";
            else if (quotes < 0.8)
                title = form + " \"" + root + "\"";
            else
                title = root;
        }
        // After 21 titles that were all taken, the attempt's number is added, as in " №21". It
        // differs on each further attempt, so the loop ends even when the pools are exhausted.
        if (attempt > 20)
            title += " №" + std::to_string(attempt);
        if (used.insert(title).second)
            return title;
    }
}

// Composes the text from pools chosen by the role's category, so the role and the employer must be
// final by now. About three quarters are HTML and the rest plain lines; addParagraph later tells
// the two apart by the opening tag.
std::string description(Rng& rng, const Dataset& data, const Vacancy& v) {
    const Role* role = data.catalogue.role(v.roleId);
    const texts::CategoryTexts pools = texts::forCategory(role ? role->categoryId : 0);
    // Draws up to count phrases and drops repeats without drawing again, so the result can be
    // shorter than count. It stops early once the whole pool is chosen.
    auto items = [&](texts::Pool pool, int count) {
        std::vector<std::string_view> chosen;
        for (int i = 0; i < count && chosen.size() < pool.size(); ++i) {
            std::string_view s = rng.pick(pool);
            if (std::find(chosen.begin(), chosen.end(), s) == chosen.end())
                chosen.push_back(s);
        }
        return chosen;
    };
    std::string intro = str(rng.pick(texts::intros()));
    // Each intro must contain "%s": if it were not found, replace would be given an impossible
    // position and throw.
    intro.replace(intro.find("%s"), 2, data.companies[v.company].title);

    // Drawn before the form is chosen, so these draws are made even for a description that ends up
    // without the traits.
    std::string traits;
    for (std::string_view t : items(texts::traits(), rng.between(2, 4)))
        traits += (traits.empty() ? "" : ", ") + str(t);

    std::string d;
    if (rng.chance(0.75)) {
        auto list = [&](const char* heading, texts::Pool pool, int count) {
            d += "<p><strong>" + str(heading) + "</strong></p>\r\n<ul>\r\n";
            for (std::string_view s : items(pool, count))
                d += "<li>" + str(s) + ";</li>\r\n";
            d += "</ul>\r\n";
        };
        d += "<p>" + intro + "</p>\r\n";
        list("Обязанности:", pools.duties, rng.between(3, 5));
        list("Требования:", pools.requirements, rng.between(2, 3));
        // Of the HTML descriptions, 65 % name the traits, 5 % have the heading with nothing after
        // it, and 30 % leave the paragraph out.
        const double t = rng.unit();
        if (t < 0.65)
            d += "<p>Личные качества: " + traits + ".</p>\r\n";
        else if (t < 0.70)
            d += "<p>Личные качества:</p>\r\n";
        list("Условия:", texts::conditions(), rng.between(2, 4));
        d.erase(d.size() - 2); // no line break after the last tag
    } else {
        // The plain counterpart of the list above: each item is a line with a leading hyphen, and
        // each line ends in a break, which the last step below has to remove when nothing follows.
        auto list = [&](const char* heading, texts::Pool pool, int count) {
            d += str(heading) + "\r\n";
            for (std::string_view s : items(pool, count))
                d += "- " + str(s) + ";\r\n";
        };
        d += intro + "\r\n";
        list("Обязанности:", pools.duties, rng.between(2, 4));
        list("Требования:", pools.requirements, rng.between(1, 3));
        list("Условия:", texts::conditions(), rng.between(2, 3));
        if (rng.chance(0.5))
            d += "Личные качества: " + traits;
        else
            d.erase(d.size() - 2);
    }
    // Only the first break loses its carriage return, so such a description mixes both kinds of
    // line ending. addParagraph allows for this.
    if (rng.chance(0.03)) {
        if (const auto crlf = d.find("\r\n"); crlf != std::string::npos)
            d.erase(crlf, 1); // a lone line feed, as pasted text brings
    }
    return d;
}

// Writes the vacancy's title around the role's name. A little over half are the bare name; the
// others add a suffix, a second role, a call to apply, an emoji or odd punctuation. The role's
// category must be in the catalogue.
std::string header(Rng& rng, const Dataset& data, const Role& role) {
    const double kind = rng.unit();
    const std::string& name = role.name;
    if (kind < 0.55)
        return name;
    if (kind < 0.70)
        return name + str(rng.pick(texts::titleSuffixes()));
    if (kind < 0.80) {
        const Category* category = data.catalogue.category(role.categoryId);
        // Draws from all roles of the category, including the vacancy's own; in that case the
        // plain name is returned instead of drawing again, so a category with a single role works
        // too.
        const int other = category->roleIds[rng.below(category->roleIds.size())];
        if (other != role.id)
            return name + " / " + lowerFirst(data.catalogue.role(other)->name);
        return name;
    }
    if (kind < 0.87)
        return "Требуется " + lowerFirst(name);
    if (kind < 0.93)
        return "Срочно! " + name;
    if (kind < 0.96)
        return rng.chance(0.5) ? "🔥 " + name : name + " ✅";
    // Titles that begin with a plus, a hyphen or equals signs, about 4 % of all. The four strings
    // are built first and one draw then chooses among them.
    const std::array<std::string, 4> odd{"+" + name, "- " + name + " -",
                                         "=== " + name + " ===", "+7 дней к отпуску. " + name};
    return odd[rng.below(odd.size())];
}

// Fills the text and the two numbers so that they agree. About 30 % of vacancies return here
// untouched and their "salary" is written as null. Otherwise 45 % get a range, 30 % only a lower
// bound, 15 % only an upper bound and 10 % one exact sum.
void salary(Rng& rng, Vacancy& v, int categoryIndex) {
    if (rng.chance(0.3))
        return;
    // Always between 30 000 and 100 000. The last term sets categories apart: index 3 gives 21 % 9
    // = 3 and so adds 7500. With a draw of 4 the base is 30000 + 20000 + 7500 = 57500.
    const int base = 30000 + 5000 * rng.between(0, 10) + 2500 * ((categoryIndex * 7) % 9);
    const int spread = 5000 * rng.between(1, 8);
    const std::string currency = rng.chance(0.1) ? " ₽" : " руб.";
    const double form = rng.unit();
    if (form < 0.45) {
        v.salaryMin = base;
        v.salaryMax = base + spread;
        v.salary = "от " + thousands(base) + " до " + thousands(base + spread) + currency;
    } else if (form < 0.75) {
        v.salaryMin = base;
        v.salary = "от " + thousands(base) + currency;
    } else if (form < 0.9) {
        v.salaryMax = base + spread;
        v.salary = "до " + thousands(base + spread) + currency;
    } else {
        // An exact sum is recorded as equal bounds, which tells it from an open range, where one
        // bound is left as it was.
        v.salaryMin = v.salaryMax = base;
        v.salary = thousands(base) + currency;
    }
}

// Makes two contacts for one vacancy: the sparse one shown in listings, with a masked number, and
// the full one shown on the card. Both share one address, and when the listing gives a person's
// first name it is the one the card's named person has.
void contacts(Rng& rng, const Dataset& data, Vacancy& v) {
    const Company& company = data.companies[v.company];
    const City& city = *data.city(v.cityId);
    // One draw a statement, whatever order a compiler evaluates operands in.
    const int house = rng.between(1, 120);
    const std::string street = str(rng.pick(texts::streets()));
    std::string address =
        (rng.chance(0.5) ? "г. " : "") + city.name + ", " + street + ", д. " + std::to_string(house);
    if (rng.chance(0.3))
        address += ", офис " + std::to_string(rng.between(1, 600));

    const double listing = rng.unit();
    // Decides only how the member is written: missing in 4 %, null in 1 %. The contact's fields
    // are filled regardless, so the number of draws does not depend on the form.
    v.listingContactForm = listing < 0.04   ? MemberForm::Missing
                           : listing < 0.05 ? MemberForm::Null
                                            : MemberForm::Present;
    const Person p = person(rng);
    // Decided once, because it governs both the name and the mailbox of the card: a staff name
    // always goes with "hr".
    const bool staff = rng.chance(0.2);
    Contact& l = v.listingContact;
    l.address = address;
    if (const double n = rng.unit(); n < 0.5)
        l.name = p.first;
    else if (n < 0.7)
        l.name = str(rng.pick(texts::staffNames()));
    if (rng.chance(0.4)) {
        std::string masked = phoneNumber(rng, v.cityId);
        // Replaces the final two pairs: "+7 (912) 345-67-89" becomes "+7 (912) 345-XX-XX". It
        // counts on phoneNumber ending each form with five such characters.
        masked.replace(masked.size() - 5, 5, "XX-XX");
        l.phones = std::vector<std::string>{masked};
    }

    v.cardContactForm = rng.chance(0.02) ? MemberForm::Missing : MemberForm::Present;
    Contact& c = v.cardContact;
    c.address = address;
    std::string name = staff             ? str(rng.pick(texts::staffNames()))
                       : rng.chance(0.7) ? p.first + " " + p.patronymic + " " + p.surname
                                         : p.surname + " " + p.first;
    // One name in ten gets a space or a tab before it and two spaces after it, so a reader of the
    // card has to trim.
    if (rng.chance(0.1))
        name = (rng.chance(0.5) ? " " : "\t") + name + "  ";
    c.name = name;
    const std::string domain =
        company.site.empty() ? "mail.ru" : company.site.substr(company.site.find("//") + 2);
    // About 15 % of cards have no e-mail at all; the field then stays unset and writeContact
    // leaves the key out. The second chance is drawn only when the contact is not a staff name.
    if (rng.chance(0.85))
        c.email = (staff || rng.chance(0.3) ? std::string("hr")
                                            : transliterate(p.first) + "." + transliterate(p.surname)) +
                  "@" + domain;
    // A company without a site gives either an empty string or no value, and the two differ in the
    // JSON: the key with an empty string, or no key.
    if (!company.site.empty())
        c.url = company.site;
    else if (rng.chance(0.5))
        c.url = "";
    std::vector<std::string> phones;
    // With a count of 0 the vector is still assigned, so the card carries an empty "phones" array
    // rather than lacking the key.
    const int count = rng.chance(0.05) ? 0 : rng.between(1, 3);
    for (int i = 0; i < count; ++i) {
        // One roll per entry: 3 % are empty strings, 2 % a lone hyphen, 2 % a number with an
        // equals sign before it, and the rest ordinary numbers.
        const double odd = rng.unit();
        if (odd < 0.03)
            phones.emplace_back();
        else if (odd < 0.05)
            phones.emplace_back("-");
        else if (odd < 0.07)
            phones.push_back("=" + phoneNumber(rng, v.cityId));
        else
            phones.push_back(phoneNumber(rng, v.cityId));
    }
    c.phones = std::move(phones);
}

// The description-contacts option. Its draws come from an engine of their own
// (one draw a statement here too), so the main engine's sequence, and with it
// every other part of the data, is the same with the option and without.

// A subscriber's number of count digits; none begins with 0 or 1.
std::string subscriberDigits(Rng& rng, std::size_t count) {
    std::string out(1, static_cast<char>('0' + rng.between(2, 9)));
    while (out.size() < count)
        out += static_cast<char>('0' + rng.below(10));
    return out;
}

// The code always has three digits and starts with 9, which fixedLine depends on; with seven more
// digits the number has the full ten.
Phone mobilePhone(Rng& rng) {
    Phone p;
    p.code = std::to_string(rng.between(900, 999));
    p.subscriber = subscriberDigits(rng, 7);
    return p;
}

// The subscriber's part shrinks as the code grows, so that together they are ten digits: code
// "495" gets seven, "4862" six and "81371" five.
Phone cityPhone(Rng& rng, const City& city) {
    return {city.phoneCode, subscriberDigits(rng, 10 - city.phoneCode.size())};
}

// Tells by the code alone. It holds because none of the city codes in the table starts with 9 and
// the toll-free code is the only other one in use. The code must not be empty.
bool fixedLine(const Phone& p) {
    return p.code[0] != '9' && p.code != "800";
}

// "123-45-67", "12-34-56", "1-23-45": two pairs at the end, the rest before them.
std::string grouped(std::string_view subscriber, char separator) {
    // Takes at least four digits; with fewer, this unsigned subtraction would wrap round.
    const std::size_t head = subscriber.size() - 4;
    std::string out(subscriber.substr(0, head));
    out += separator;
    out += subscriber.substr(head, 2);
    out += separator;
    out += subscriber.substr(head + 2);
    return out;
}

// As the board's cards write numbers.
std::string cardPhone(const Phone& p) {
    return (p.code == "800" ? std::string("8 (800) ") : "+7 (" + p.code + ") ") + grouped(p.subscriber, '-');
}

// The forms people write numbers in; Local drops the code of a fixed line.
enum class PhoneForm { Card, Spaces, Dashes, Bare, Extension, LineBreak, Local };
// Must equal the number of enumerators in PhoneForm, since a number drawn below it is cast
// straight to the enum. A new form needs this raised and a case in written().
constexpr std::uint64_t kPhoneForms = 7;

// Writes one number in the given form. Only the form with an extension draws from rng, so the
// count of draws here varies with the form.
std::string written(Rng& rng, const Phone& p, PhoneForm form) {
    switch (form) {
    case PhoneForm::Spaces:
        return "8 " + p.code + " " + grouped(p.subscriber, ' ');
    case PhoneForm::Dashes:
        return "8-" + p.code + "-" + grouped(p.subscriber, '-');
    case PhoneForm::Bare:
        return "8" + p.digits();
    case PhoneForm::Extension: {
        const int extension = rng.between(1, 999);
        return "+7 " + p.code + " " + grouped(p.subscriber, '-') + " доб. " + std::to_string(extension);
    }
    case PhoneForm::LineBreak: // the description's own line break, inside the number
        return "+7 (" + p.code + ")\r\n" + grouped(p.subscriber, '-');
    case PhoneForm::Local:
        // Without its code only a fixed line still makes sense to a local reader; a mobile or
        // toll-free number is written in full, as on a card.
        if (fixedLine(p))
            return grouped(p.subscriber, '-');
        return cardPhone(p);
    case PhoneForm::Card:
        break;
    }
    return cardPhone(p);
}

// "hr@vektor.ru", "hr[at]vektor.ru" or "hr (собака) vektor.ru".
std::string spelled(std::string_view email, std::uint64_t form) {
    // The address is cut at its first at sign. Forms 1 and 2 replace that sign, and any other
    // value returns the address unchanged.
    const std::size_t at = email.find('@');
    const std::string local(email.substr(0, at)), domain(email.substr(at + 1));
    return form == 1   ? local + "[at]" + domain
           : form == 2 ? local + " (собака) " + domain
                       : std::string(email);
}

// The first two digits of registration numbers: the region's tax code.
std::string taxRegion(const City& city) {
    static const std::map<int, const char*> codes{
        {1001, "50"}, {1002, "47"}, {1003, "66"}, {1004, "54"}, {1005, "16"}, {1006, "52"}, {1007, "23"},
        {1008, "63"}, {1009, "61"}, {1010, "74"}, {1011, "02"}, {1012, "24"}, {1013, "36"}, {1014, "59"},
        {1015, "25"}, {1016, "27"}, {1017, "57"}, {1018, "39"}, {1019, "86"},
    };
    // The two largest cities have codes of their own, apart from the region around them: city 1
    // gives "77" while city 20, in the same region 1001, gives "50". A region missing from the
    // table makes at() throw.
    return city.id == 1 ? "77" : city.id == 2 ? "78" : codes.at(city.regionId);
}

// Unlike subscriberDigits, the result may start with 0, which is fine here because it is always
// placed after other digits.
std::string randomDigits(Rng& rng, int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += static_cast<char>('0' + rng.below(10));
    return out;
}

// A taxpayer number with valid check digits: ten for a company, twelve for a
// sole trader.
std::string taxpayerNumber(Rng& rng, const std::string& region, bool soleTrader) {
    // Drawn in a statement of its own so that it comes before the random digits below, whatever
    // order a compiler picks for the operands.
    std::string office = std::to_string(rng.between(10, 99));
    std::string digits = region + office + randomDigits(rng, soleTrader ? 6 : 5);
    // Appends one check digit: the weighted sum of the digits so far, modulo 11, where a remainder
    // of 10 becomes 0. For "771012345" and the company weights the sum is 151, 151 % 11 is 8, and
    // the number becomes "7710123458".
    const auto check = [&digits](std::initializer_list<int> weights) {
        int sum = 0;
        std::size_t i = 0;
        for (const int w : weights)
            sum += w * (digits[i++] - '0');
        digits += static_cast<char>('0' + sum % 11 % 10);
    };
    if (soleTrader) {
        check({7, 2, 4, 10, 3, 5, 9, 4, 6, 8});
        // Has eleven weights because it covers the first check digit as well, so the two calls
        // cannot be swapped.
        check({3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8});
    } else {
        check({2, 4, 10, 3, 5, 9, 4, 6, 8});
    }
    return digits;
}

// A registration number with a valid check digit: thirteen digits for a
// company, fifteen for a sole trader.
std::string registrationNumber(Rng& rng, const std::string& region, bool soleTrader) {
    const int year = rng.between(2, 24);
    // The leading digit, two digits of the year, two of the region and the random ones make 12
    // digits for a company and 14 for a sole trader; the check digit then brings them to 13 and
    // 15. The year is padded to keep that length.
    std::string digits = (soleTrader ? "3" : "1") + std::string(year < 10 ? "0" : "") + std::to_string(year) +
                         region + randomDigits(rng, soleTrader ? 9 : 7);
    const auto number = std::stoll(digits);
    // The remainder of the whole number by 11, or by 13 for a sole trader, cut to its last digit:
    // a remainder of 12 gives 2.
    digits += static_cast<char>('0' + number % (soleTrader ? 13 : 11) % 10);
    return digits;
}

// A company's pool: 1–4 phones (the first a fixed line or a mobile, then now
// and then a toll-free one), 1–2 e-mails on its site's domain or a public
// one, 1–3 people.
void contactPool(Rng& rng, const Dataset& data, Company& company, std::string_view root,
                 std::set<std::string>& taken) {
    const City& city = *data.city(company.cityId);
    const int phones = rng.between(1, 4);
    bool tollFree = false;
    for (int i = 0; i < phones; ++i) {
        const double kind = rng.unit();
        // The first number is never toll-free and a company has at most one. Once it has one, a
        // draw below 0.25 falls to the next branch and gives a fixed line.
        if (i > 0 && !tollFree && kind < 0.25) {
            tollFree = true;
            company.phones.push_back({"800", subscriberDigits(rng, 7)});
        } else if (kind < 0.6) {
            company.phones.push_back(cityPhone(rng, city));
        } else {
            company.phones.push_back(mobilePhone(rng));
        }
    }
    // Employers never share a mailbox, or grouping by one would join them:
    // a site whose domain an earlier company has (titles alike make one)
    // gets a public mailbox, and one whose address is taken a number.
    std::string domain = company.site.empty() ? "" : company.site.substr(company.site.find("//") + 2);
    std::string prefix;
    // The insertion both tests and claims the domain. The leading at sign keeps these entries
    // apart from whole addresses, which share the set.
    if (domain.empty() || !taken.insert("@" + domain).second) {
        domain = str(rng.pick(texts::publicMailDomains()));
        // A public domain is shared by many employers, so the company's own name goes into the
        // mailbox to tell them apart.
        prefix = transliterate(root) + (rng.chance(0.5) ? "." : "-");
    }
    const int emails = rng.between(1, 2);
    std::vector<std::string> mailboxes;
    for (int i = 0; i < emails; ++i) {
        const std::string mailbox = prefix + str(rng.pick(texts::mailboxes()));
        // A mailbox drawn twice is skipped, not drawn again, so two e-mails may come out as one.
        // The first is always kept, so the list is never empty, and poolCardContact and
        // contactParagraph rely on that.
        if (std::find(mailboxes.begin(), mailboxes.end(), mailbox) != mailboxes.end())
            continue;
        mailboxes.push_back(mailbox);
        std::string email = mailbox + "@" + domain;
        // The first address stays as it is when free; otherwise 2, 3 and so on is put before the
        // at sign until the set accepts it, which also records it as taken.
        for (int k = 2; !taken.insert(email).second; ++k)
            email = mailbox + std::to_string(k) + "@" + domain;
        company.emails.push_back(email);
    }
    const int people = rng.between(1, 3);
    for (int i = 0; i < people; ++i) {
        std::string name;
        if (rng.chance(0.2)) {
            name = str(rng.pick(texts::staffNames()));
        } else {
            const Person p = person(rng);
            name =
                rng.chance(0.7) ? p.first + " " + p.patronymic + " " + p.surname : p.surname + " " + p.first;
        }
        // Repeats are dropped here too; the first name always goes in, so there is someone to pick
        // for each vacancy.
        if (std::find(company.people.begin(), company.people.end(), name) == company.people.end())
            company.people.push_back(name);
    }
    const bool soleTrader = company.title.starts_with("ИП ");
    const std::string region = taxRegion(city);
    company.inn = taxpayerNumber(rng, region, soleTrader);
    company.ogrn = registrationNumber(rng, region, soleTrader);
}

// The card's name, e-mail and phones mostly from the company's pool, now and
// then a recruiter of its own; the odd phones at the rates of the default data.
// owners: which company a recruiter's own address belongs to, lest a name
// common on a public domain join two employers.
void poolCardContact(Rng& rng, const Dataset& data, Vacancy& v,
                     std::map<std::string, std::uint32_t>& owners) {
    const Company& company = data.companies[v.company];
    Contact& c = v.cardContact;
    const bool personal = rng.chance(0.1);
    std::string name, ownEmail;
    if (personal) {
        const Person p = person(rng);
        name = p.first + " " + p.patronymic + " " + p.surname;
        const std::string& pooled = company.emails.front();
        const std::string mailbox = transliterate(p.first) + "." + transliterate(p.surname);
        ownEmail = mailbox + pooled.substr(pooled.find('@'));
        // emplace leaves an existing entry alone and returns it, so the loop ends as soon as the
        // address belongs to this company. The same name met again at the same company therefore
        // keeps its address, while at another company it gets a number, starting with 2.
        for (int k = 2; owners.emplace(ownEmail, v.company).first->second != v.company; ++k)
            ownEmail = mailbox + std::to_string(k) + pooled.substr(pooled.find('@'));
    } else {
        name = company.people[rng.below(company.people.size())];
    }
    if (rng.chance(0.1)) {
        const std::string pad = rng.chance(0.5) ? " " : "\t";
        name = pad + name + "  ";
    }
    c.name = name;
    // Clears the e-mail from contacts(), which would otherwise survive in the 15 % of cards that
    // get none here.
    c.email.reset();
    if (rng.chance(0.85))
        c.email = personal ? ownEmail : company.emails[rng.below(company.emails.size())];
    std::vector<std::string> phones;
    const int count = rng.chance(0.05) ? 0 : rng.between(1, 3);
    // The pool is walked from a random start and wraps round, so no pooled number is repeated on
    // one card. With three numbers and a start of 2 the order is 2, 0, 1.
    const std::size_t first = rng.below(company.phones.size());
    std::size_t taken = 0;
    for (int i = 0; i < count; ++i) {
        const double odd = rng.unit();
        std::string phone;
        // An entry that will be left empty still takes its turn from the pool; only the lone
        // hyphen does not. When the pool has run out, the entry is skipped, so a card can have
        // fewer phones than count.
        if (odd < 0.03 || odd >= 0.05) {
            // A recruiter with an address of their own also gets a mobile of their own as the
            // first number; the rest come from the company.
            if (personal && i == 0)
                phone = cardPhone(mobilePhone(rng));
            else if (taken < company.phones.size())
                phone = cardPhone(company.phones[(first + taken++) % company.phones.size()]);
            else
                continue;
        }
        if (odd < 0.03)
            phones.emplace_back();
        else if (odd < 0.05)
            phones.emplace_back("-");
        else
            phones.push_back(odd < 0.07 ? "=" + phone : phone);
    }
    c.phones = std::move(phones);
}

// One or two of the company's numbers in the forms people write them, now
// and then one no card gives, an e-mail in one of its spellings, a person.
std::string contactParagraph(Rng& rng, const Company& company) {
    std::string phones;
    if (!rng.chance(0.1)) {
        // The minimum keeps a company with one phone from having it written twice.
        const std::size_t count = std::min<std::size_t>(company.phones.size(), rng.chance(0.35) ? 2 : 1);
        const std::size_t first = rng.below(company.phones.size());
        for (std::size_t i = 0; i < count; ++i) {
            const auto form = static_cast<PhoneForm>(rng.below(kPhoneForms));
            phones +=
                (i > 0 ? ", " : "") + written(rng, company.phones[(first + i) % company.phones.size()], form);
        }
        // A number that is in neither the company's pool nor drawn from the card, so it can be
        // found only in the text.
        if (rng.chance(0.15)) {
            const Phone other = mobilePhone(rng);
            const auto form = static_cast<PhoneForm>(rng.below(kPhoneForms));
            phones += " или " + written(rng, other, form);
        }
    }
    std::string text;
    if (!phones.empty())
        text = str(rng.pick(texts::phoneLeads())) + phones;
    // Without phones an e-mail is certain, so the paragraph always gives some way to reach the
    // employer. With phones it follows in 55 % of cases, introduced by a joining phrase instead of
    // an opening one.
    if (phones.empty() || rng.chance(0.55)) {
        const std::string lead = str(rng.pick(phones.empty() ? texts::mailLeads() : texts::mailJoins()));
        const std::string& email = company.emails[rng.below(company.emails.size())];
        text += lead + spelled(email, rng.below(3));
    }
    if (rng.chance(0.25)) {
        const std::string lead = str(rng.pick(texts::nameLeads()));
        text += lead + company.people[rng.below(company.people.size())];
    }
    if (rng.chance(0.6))
        text += ".";
    return text;
}

// Numbers that are no phones: an income, a date, the vacancy's number, the
// employer's registration numbers.
std::string numbersParagraph(Rng& rng, const Dataset& data, const Vacancy& v) {
    const Company& company = data.companies[v.company];
    std::string text;
    auto add = [&text](const std::string& sentence) { text += (text.empty() ? "" : " ") + sentence; };
    if (rng.chance(0.5)) {
        const int low = 20000 + 5000 * rng.between(0, 20);
        const int high = low + 10000 * rng.between(1, 8);
        add("Доход от " + thousands(low) + " до " + thousands(high) + " руб. на руки.");
    }
    if (rng.chance(0.5)) {
        const std::int64_t start = data.options.now + kDay * rng.between(3, 45);
        // Takes the date apart by position, so it needs a year of four digits: "2024-05-17T..."
        // becomes "17.05.2024". The city's offset is used, so the day is the local one.
        const std::string iso = isoDate(start, data.city(v.cityId)->utcOffsetMinutes);
        add("Выход на работу с " + iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4) + ".");
    }
    if (rng.chance(0.4))
        add("При отклике укажите: вакансия № " + std::to_string(v.id) + ".");
    if (text.empty() || rng.chance(0.4)) {
        // Twelve digits are a sole trader's taxpayer number and ten a company's, and this decides
        // which name the registration number is given.
        const bool soleTrader = company.inn.size() == 12;
        std::string requisites = "Работодатель: " + company.title + ", ИНН " + company.inn;
        if (rng.chance(0.6))
            requisites += (soleTrader ? ", ОГРНИП " : ", ОГРН ") + company.ogrn;
        add(requisites + ".");
    }
    return text;
}

// In the description's own form: a paragraph of its markup or a line of its
// text, after the opening one or at the end.
void addParagraph(std::string& d, const std::string& text, bool afterIntro) {
    const bool html = d.starts_with("<p>");
    if (afterIntro) {
        // In plain text the opening paragraph ends at the first line feed, which is found with or
        // without a carriage return before it. If no end is found, the text goes to the end
        // instead.
        std::size_t at = html ? d.find("</p>") : d.find('\n');
        if (at != std::string::npos) {
            // Steps past the closing tag, or past the line feed, and in markup also past the break
            // that follows, so that the new paragraph starts a line. In a text whose closing tag
            // is at 4, the position goes to 8 and, with a full line break after it, to 10.
            at += html ? 4 : 1;
            if (html)
                at += d.compare(at, 2, "\r\n") == 0 ? 2 : d.compare(at, 1, "\n") == 0 ? 1 : 0;
            d.insert(at, html ? "<p>" + text + "</p>\r\n" : text + "\r\n");
            return;
        }
    }
    // The break goes before the new text because descriptions are kept without one at the end.
    d += html ? "\r\n<p>" + text + "</p>" : "\r\n" + text;
}

// Draws only from the engine it is given, which generateDataset keeps apart for the contacts
// option. The text comes before the place in each case, as the order of the draws fixes the data.
// When both paragraphs go after the intro, the contacts end up first, since each is inserted
// directly behind it.
void addContactText(Rng& rng, const Dataset& data, Vacancy& v) {
    if (rng.chance(0.35)) {
        const std::string text = numbersParagraph(rng, data, v);
        addParagraph(v.description, text, rng.chance(0.4));
    }
    if (rng.chance(0.4)) {
        const std::string text = contactParagraph(rng, data.companies[v.company]);
        addParagraph(v.description, text, rng.chance(0.25));
    }
}

// Passes the length along, so the text need not end in a zero byte, which a string_view does not
// promise.
template <class W> void writeString(W& w, std::string_view s) {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

template <class W> void writeContact(W& w, const Contact& c) {
    w.StartObject();
    // An unset field leaves its key out, while an empty string is written as one; the contacts
    // above are made with both cases in mind.
    auto text = [&](const char* key, const std::optional<std::string>& value) {
        if (value) {
            w.Key(key);
            writeString(w, *value);
        }
    };
    text("address", c.address);
    text("name", c.name);
    text("email", c.email);
    text("url", c.url);
    if (c.phones) {
        w.Key("phones");
        w.StartArray();
        for (const std::string& phone : *c.phones) {
            w.StartObject();
            w.Key("phone");
            writeString(w, phone);
            w.EndObject();
        }
        w.EndArray();
    }
    w.EndObject();
}

// The listing form of a vacancy; the card differs only in its "contact"
// member, whose bytes (with the comma before it) are noted in contactBegin and
// contactEnd so that a card can be spliced from the listing form.
void writeVacancy(rapidjson::Writer<rapidjson::StringBuffer>& w, const rapidjson::StringBuffer& out,
                  const Dataset& data, Vacancy& v) {
    const Company& company = data.companies[v.company];
    const City& city = *data.city(v.cityId);
    const Role& role = *data.catalogue.role(v.roleId);
    const Category& category = *data.catalogue.category(role.categoryId);
    w.StartObject();
    w.Key("id");
    w.Int64(v.id);
    // A missing link leaves the key out. A relative one is the bare path, and an absolute one
    // carries the city's subdomain unless that is empty.
    if (v.urlForm != UrlForm::Missing) {
        w.Key("canonical_url");
        const std::string path = "/vacancy/" + std::to_string(v.id);
        writeString(w, v.urlForm == UrlForm::Relative ? path
                       : city.subdomain.empty()       ? "https://trudomir.ru" + path
                                                      : "https://" + city.subdomain + ".trudomir.ru" + path);
    }
    w.Key("header");
    writeString(w, v.header);
    w.Key("company");
    w.StartObject();
    w.Key("id");
    w.Int(company.id);
    w.Key("title");
    writeString(w, company.title);
    w.Key("is_agency");
    w.Bool(company.agency);
    w.Key("logo");
    w.Null();
    w.EndObject();
    w.Key("salary");
    if (v.salary)
        writeString(w, *v.salary);
    else
        w.Null();
    w.Key("salary_min");
    w.Int(v.salaryMin);
    w.Key("salary_max");
    w.Int(v.salaryMax);
    w.Key("currency");
    w.String("RUR");
    w.Key("add_date");
    if (v.addDateNull)
        w.Null();
    else
        writeString(w, isoDate(v.addTime, city.utcOffsetMinutes));
    w.Key("mod_date");
    writeString(w, isoDate(v.modTime, city.utcOffsetMinutes));
    w.Key("is_upped");
    // True only when the vacancy was renewed after it was added, so it always agrees with the two
    // dates above.
    w.Bool(v.modTime != v.addTime);
    w.Key("views");
    w.Int(v.views);
    if (v.workingTypeForm != MemberForm::Missing) {
        w.Key("working_type");
        if (v.workingTypeForm == MemberForm::Null) {
            w.Null();
        } else {
            w.StartObject();
            w.Key("id");
            // Ids on the wire start at 1, while v.workingType is an index from 0.
            w.Int(v.workingType + 1);
            w.Key("title");
            writeString(w, workingTypes()[static_cast<std::size_t>(v.workingType)]);
            w.EndObject();
        }
    }
    // The writer puts the comma out together with the next key, so at this point it is not yet in
    // the buffer and falls inside the noted range. If the member is missing, both marks are equal
    // and the range is empty.
    v.contactBegin = static_cast<std::uint32_t>(out.GetSize());
    if (v.listingContactForm != MemberForm::Missing) {
        w.Key("contact");
        if (v.listingContactForm == MemberForm::Null)
            w.Null();
        else
            writeContact(w, v.listingContact);
    }
    v.contactEnd = static_cast<std::uint32_t>(out.GetSize());
    // Something must always follow the contact: cardJson resumes at contactEnd and expects the
    // text there to begin with a comma.
    w.Key("description");
    writeString(w, v.description);
    w.Key("professional_roles");
    w.StartArray();
    w.StartObject();
    w.Key("id");
    // Only the shown id and title change for an unlisted role; the category written under
    // "rubrics" still comes from the real one.
    w.Int(v.roleUnlisted ? kUnlistedRoleId : role.id);
    w.Key("title");
    writeString(w, v.roleUnlisted ? std::string("Другое") : role.name);
    w.EndObject();
    // role() returns null for an id the catalogue does not have, and the array then holds the
    // first role only.
    if (const Role* second = data.catalogue.role(v.secondRoleId)) {
        w.StartObject();
        w.Key("id");
        w.Int(second->id);
        w.Key("title");
        writeString(w, second->name);
        w.EndObject();
    }
    w.EndArray();
    w.Key("rubrics");
    w.StartArray();
    w.StartObject();
    w.Key("id");
    w.Int(category.id);
    w.Key("title");
    writeString(w, category.name);
    w.EndObject();
    w.EndArray();
    w.Key("city");
    w.StartObject();
    w.Key("id");
    w.Int(city.id);
    w.Key("title");
    writeString(w, city.name);
    w.EndObject();
    w.EndObject();
}

// Plain UTF-8 JSON (as RapidJSON writes it: no "/" escaped, control
// characters escaped) into the site's form.
std::string siteJson(std::string_view json) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Two bytes of a Cyrillic letter become six characters, a threefold growth, so mostly Cyrillic
    // text fits without growing the string again.
    out.reserve(json.size() * 3);
    auto unit = [&](std::uint32_t u) {
        const char e[6] = {'\\', 'u', hex[u >> 12 & 15], hex[u >> 8 & 15], hex[u >> 4 & 15], hex[u & 15]};
        out.append(e, 6);
    };
    for (std::size_t i = 0; i < json.size();) {
        const auto c = static_cast<unsigned char>(json[i]);
        if (c < 0x80) {
            if (c == '/')
                out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The lead byte tells how many bytes follow, and the mask keeps its data bits. For "я",
        // bytes D1 8F: one byte follows, D1 gives 11 hex, and shifting by six and adding 0F gives
        // 44F.
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        std::uint32_t cp = c & (0x3F >> extra);
        // The check against the size keeps a sequence cut off at the end from being read past it.
        for (int k = 1; k <= extra && i + k < json.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(json[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        // JSON escapes hold 16 bits, so a character above FFFF is split into a surrogate pair:
        // 1F525 less 10000 is F525, which gives D83D and DD25.
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

// Every company gets at least one vacancy (when there are enough); the rest
// follow a long tail, so a few companies hold hundreds, and many small ones a
// handful.
std::vector<int> vacanciesPerCompany(Rng& rng, int companies, int vacancies) {
    // With fewer vacancies than companies the division gives 0 and none is handed out in advance,
    // so some companies may stay empty. companies must be above zero, both for the division and
    // for counts[0].
    std::vector<int> counts(static_cast<std::size_t>(companies), std::min(1, vacancies / companies));
    int rest = vacancies - counts[0] * companies;
    std::vector<double> weights(counts.size());
    double total = 0;
    // The weight falls with the place as a power of -0.6, and 40 % of the companies after the
    // first are cut to a tenth of theirs, which makes the many small ones.
    for (std::size_t i = 0; i < weights.size(); ++i)
        total += weights[i] =
            std::pow(static_cast<double>(i + 1), -0.6) * (i > 0 && rng.chance(0.4) ? 0.1 : 1.0);
    std::vector<std::pair<double, std::size_t>> remainders;
    int given = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        // Each company gets the whole part of its share, and the leftover goes to the largest
        // fractions, so the counts add up exactly. Shares of 3.6, 2.1 and 1.3 of 7 give 3, 2 and
        // 1, and the one left goes to the first.
        const double share = rest * weights[i] / total;
        const int whole = static_cast<int>(share);
        counts[i] += whole;
        given += whole;
        remainders.emplace_back(share - whole, i);
    }
    // A stable sort settles equal fractions by their place, so the result does not depend on the
    // library's sorting method.
    std::stable_sort(remainders.begin(), remainders.end(),
                     [](auto& a, auto& b) { return a.first > b.first; });
    for (int i = 0; i < rest - given; ++i)
        ++counts[remainders[static_cast<std::size_t>(i)].second];
    // Written out by hand because std::shuffle leaves its use of the engine to each library, and
    // the same seed would then give different data.
    for (std::size_t i = counts.size(); i > 1; --i) // shuffle: the biggest company is not the first id
        std::swap(counts[i - 1], counts[rng.below(i)]);
    return counts;
}

// The over-cap layout, by shares of all vacancies, each share spread evenly
// over the dates (a vacancy's bucket steps through 0..99 with a stride prime
// to 100): "Продажи" (1) holds 79 %: Продавец-консультант (101) 30 % from
// direct employers and 8 % from agencies, Кассир (103) 34 % direct and 2 %
// agencies, Менеджер по продажам (102) 2 %, Продавец-кассир (104) 2 % (every
// seventh of them listed under Торговый представитель (105) as well), and 1 %
// under no role the catalogue knows. The other 21 % keep their generated
// category, moved out of "Продажи". With a cap that reaches between 15 % and
// 17 % of all, Продажи, 101 and 103 are each over it, 101 direct is under twice
// it and 103 direct over twice it.
void layOutOverCap(Dataset& data) {
    std::vector<std::uint32_t> direct, agency;
    for (std::uint32_t i = 0; i < data.companies.size(); ++i)
        (data.companies[i].agency ? agency : direct).push_back(i);
    const auto employer = [&](Vacancy& v, std::size_t i, bool wantAgency) {
        const std::vector<std::uint32_t>& pool = wantAgency ? agency : direct;
        // Without a company of the wanted kind, as can happen in a small set with no agencies, the
        // vacancy keeps its employer.
        if (!pool.empty())
            v.company = pool[i % pool.size()];
    };
    std::size_t doubly = 0;
    for (std::size_t i = 0; i < data.vacancies.size(); ++i) {
        Vacancy& v = data.vacancies[i];
        // Positions 0 to 4 give 13, 32, 51, 70 and 89: role 101 direct, 101 at an agency, 103
        // direct twice, and one left in its generated category. Each run of 100 vacancies meets
        // each bucket once.
        const std::size_t bucket = (i * 7919 + 13) % 100;
        if (bucket >= 79) {
            if (v.categoryId == 1) {
                v.categoryId = data.catalogue.categories.at(1).id;
                v.roleId = data.catalogue.categories.at(1).roleIds.front();
            }
            continue;
        }
        v.categoryId = 1;
        if (bucket < 30) {
            v.roleId = 101;
            employer(v, i, false);
        } else if (bucket < 38) {
            v.roleId = 101;
            employer(v, i, true);
        } else if (bucket < 72) {
            v.roleId = 103;
            employer(v, i, false);
        } else if (bucket < 74) {
            v.roleId = 103;
            employer(v, i, true);
        } else if (bucket < 76) {
            v.roleId = 102;
        } else if (bucket < 78) {
            v.roleId = 104;
            // Counts only the vacancies in this branch: the first, the eighth and so on get the
            // second role.
            if (doubly++ % 7 == 0)
                v.secondRoleId = 105;
        } else {
            // Keeps a role the catalogue has, so the lookups in header() and writeVacancy() still
            // succeed; the flag alone makes the JSON show the unlisted one.
            v.roleId = 106;
            v.roleUnlisted = true;
        }
    }
}

} // namespace

// The position is what a vacancy stores and what kWorkingTypeWeights is matched against, so a
// change of order here changes the meaning of both.
const std::vector<std::string>& workingTypes() {
    static const std::vector<std::string> types{
        "Полный рабочий день", "Сменный график", "Частичная занятость", "Удалённая работа",
        "Вахтовый метод",      "Гибкий график",  "Свободный график",
    };
    return types;
}

// A linear search that returns null for an unknown id. The pointer leads into the vector, so it is
// good only while the roles are neither moved nor added to.
const Role* Catalogue::role(int id) const {
    const auto it = std::find_if(roles.begin(), roles.end(), [id](const Role& r) { return r.id == id; });
    return it == roles.end() ? nullptr : &*it;
}

const Category* Catalogue::category(int id) const {
    const auto it =
        std::find_if(categories.begin(), categories.end(), [id](const Category& c) { return c.id == id; });
    return it == categories.end() ? nullptr : &*it;
}

// Reads the categories in their given order, which matters because kCategoryWeights and the salary
// levels go by position. Throws when the top level is not as expected; below it, each category
// needs an id, a name and roles, and each role an id and a name.
Catalogue parseCatalogue(std::string_view json) {
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("categories") ||
        !doc["categories"].IsArray())
        throw std::runtime_error("the category catalogue is not valid JSON with a \"categories\" array");
    // Accepts an id as a number or as a string of digits; a string that does not start with a
    // number makes stoi throw.
    auto id = [](const rapidjson::Value& v) {
        const auto& m = v["id"];
        return m.IsInt() ? m.GetInt() : std::stoi(m.GetString());
    };
    Catalogue catalogue;
    for (const auto& c : doc["categories"].GetArray()) {
        Category category{id(c), c["name"].GetString(), {}};
        for (const auto& r : c["roles"].GetArray()) {
            // A role is kept in two places: its id in the category, for drawing one at random, and
            // the whole role in a flat list that points back to the category.
            category.roleIds.push_back(id(r));
            catalogue.roles.push_back({id(r), r["name"].GetString(), category.id});
        }
        catalogue.categories.push_back(std::move(category));
    }
    return catalogue;
}

// The index maps an id to a position in the vector, so the lookup holds only while the order of
// the vector stays as it was when the index was filled. The same goes for the three lookups below.
// An unknown id gives null.
const City* Dataset::city(int id) const {
    const auto it = cityIndex.find(id);
    return it == cityIndex.end() ? nullptr : &cities[it->second];
}
const Region* Dataset::region(int id) const {
    const auto it = regionIndex.find(id);
    return it == regionIndex.end() ? nullptr : &regions[it->second];
}
const Company* Dataset::company(int id) const {
    const auto it = companyIndex.find(id);
    return it == companyIndex.end() ? nullptr : &companies[it->second];
}
const Vacancy* Dataset::vacancy(std::int64_t id) const {
    const auto it = vacancyIndex.find(id);
    return it == vacancyIndex.end() ? nullptr : &vacancies[it->second];
}

std::string isoDate(std::int64_t epochSeconds, int utcOffsetMinutes) {
    // Civil date from days since the epoch (Howard Hinnant's algorithm).
    const std::int64_t local = epochSeconds + utcOffsetMinutes * 60;
    // Rounds down for times before 1970 as well, where plain division would round towards zero: -1
    // gives day -1, and the seconds left are 86399, not a negative number.
    std::int64_t days = local >= 0 ? local / kDay : (local - kDay + 1) / kDay;
    const std::int64_t secs = local - days * kDay;
    // Counts from 1 March of year 0 in eras of 400 years, or 146097 days. With the year starting
    // in March the leap day comes last, so the month follows from a linear formula. For second 0
    // at +180 minutes, doy is 306, mp 10, and the result is 1970-01-01T03:00:00+03:00.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so they need one more.
    const std::int64_t year = yoe + era * 400 + (month <= 2);
    auto two = [](std::string& out, std::int64_t value) {
        out += static_cast<char>('0' + value / 10 % 10);
        out += static_cast<char>('0' + value % 10);
    };
    // Split into hours and minutes without the sign, which is written separately; otherwise a
    // negative offset would give wrong digits.
    const int offset = std::abs(utcOffsetMinutes);
    std::string out = std::to_string(year);
    out += '-';
    two(out, month);
    out += '-';
    two(out, day);
    out += 'T';
    two(out, secs / 3600);
    out += ':';
    two(out, secs / 60 % 60);
    out += ':';
    two(out, secs % 60);
    out += utcOffsetMinutes < 0 ? '-' : '+';
    two(out, offset / 60);
    out += ':';
    two(out, offset % 60);
    return out;
}

// Converts on each call; the stored item stays plain because the marks for the contact are counted
// in its bytes.
std::string siteItemJson(const Dataset&, const Vacancy& v) {
    return siteJson(v.apiItem);
}

// Makes a card from the stored listing form by cutting out the bytes between the two marks and
// putting the full contact in their place, so the other members of the card and the listing can
// never differ.
std::string cardJson(const Dataset&, const Vacancy& v) {
    std::string plain = R"({"metadata":{"resultset":{"count":1,"offset":0,"limit":1}},"vacancies":[)";
    const std::string_view item = v.apiItem;
    plain += item.substr(0, v.contactBegin);
    if (v.cardContactForm == MemberForm::Present) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        writeContact(w, v.cardContact);
        // The leading comma is needed because the cut took the listing's comma away with its
        // contact. When the card has no contact nothing is added, and the rest begins with its own
        // comma.
        plain += R"(,"contact":)";
        plain.append(buffer.GetString(), buffer.GetSize());
    }
    plain += item.substr(v.contactEnd);
    plain += "]}";
    // Converted only after the splice: escaping lengthens the text, and contactBegin and
    // contactEnd would no longer fit.
    return siteJson(plain);
}

// The same options always give the same data, because the current time comes from options.now and
// not from a clock. Negative counts throw, and zero vacancies give a set with no companies but
// with regions, cities and the catalogue.
Dataset generateDataset(const DatasetOptions& options) {
    if (options.vacancies < 0 || options.companies < 0)
        throw std::invalid_argument("negative vacancy or company count");
    Rng rng(options.seed);
    Dataset data;
    data.options = options;
    data.catalogue = parseCatalogue(embeddedCatalogueJson());
    for (const RegionRow& r : kRegions) {
        // The index is taken before the push, when the size is the position the new element will
        // get. Cities and companies below do the same.
        data.regionIndex[r.id] = data.regions.size();
        data.regions.push_back({r.id, r.name});
    }
    for (const CityRow& c : kCities) {
        data.cityIndex[c.id] = data.cities.size();
        data.cities.push_back({c.id, c.name, c.region, c.offsetMinutes, c.subdomain, c.weight, c.phoneCode});
    }
    std::vector<int> cityWeights;
    for (const City& c : data.cities)
        cityWeights.push_back(c.weight);
    const long cityTotal = std::accumulate(cityWeights.begin(), cityWeights.end(), 0L);
    auto randomCity = [&] { return data.cities[rng.weighted(cityWeights, cityTotal)].id; };

    std::vector<int> categoryWeights;
    // Categories beyond the end of the weight table count as 1, so a longer catalogue still works.
    for (std::size_t i = 0; i < data.catalogue.categories.size(); ++i)
        categoryWeights.push_back(i < kCategoryWeights.size() ? kCategoryWeights[i] : 1);
    const long categoryTotal = std::accumulate(categoryWeights.begin(), categoryWeights.end(), 0L);
    auto randomRole = [&](std::size_t categoryIndex) {
        const Category& c = data.catalogue.categories[categoryIndex];
        return c.roleIds[rng.below(c.roleIds.size())];
    };

    // Unless the number is given, there is one company for 20 vacancies and at least five: 1000
    // vacancies make 50 companies, and 40 make 5.
    const int companyCount = options.vacancies == 0  ? 0
                             : options.companies > 0 ? options.companies
                                                     : std::max(5, options.vacancies / 20);
    std::set<std::string> usedTitles;
    std::size_t ampersandNext = 0;
    std::vector<std::size_t> profiles;
    std::vector<std::string> roots;
    for (int i = 0; i < companyCount; ++i) {
        Company company;
        // The step of 1009 is larger than the highest draw, 999, so the ids are unique and rise
        // with i: the first lies in 2000000..2000999 and the second starts at 2001009.
        company.id = 2000000 + i * 1009 + static_cast<int>(rng.below(1000));
        std::string root;
        company.title = companyTitle(rng, usedTitles, company.agency, root, ampersandNext);
        company.cityId = randomCity();
        if (rng.chance(0.7))
            company.site = "https://" + transliterate(root) + (rng.chance(0.8) ? ".ru" : ".com");
        // The category most of a direct employer's vacancies will come from, stored as a position
        // in the catalogue and not as an id.
        profiles.push_back(rng.weighted(categoryWeights, categoryTotal));
        roots.push_back(root);
        data.companyIndex[company.id] = data.companies.size();
        data.companies.push_back(std::move(company));
    }

    // Seeded from the same option but with other bits, so it runs apart from rng while still
    // following the seed.
    Rng contactRng(options.seed ^ 0x636f6e7461637473ull);
    std::map<std::string, std::uint32_t> ownEmails;
    if (options.descriptionContacts) {
        std::set<std::string> taken; // e-mail addresses, and "@domain" for sites' domains
        // Runs before the vacancies are made, since their texts and cards draw on the finished
        // pools. Earlier companies claim domains and addresses first.
        for (std::size_t i = 0; i < data.companies.size(); ++i)
            contactPool(contactRng, data, data.companies[i], roots[i], taken);
    }

    // The test keeps an empty set from dividing by zero in vacanciesPerCompany.
    const std::vector<int> perCompany =
        companyCount ? vacanciesPerCompany(rng, companyCount, options.vacancies) : std::vector<int>{};
    std::vector<int> workingWeights(kWorkingTypeWeights.begin(), kWorkingTypeWeights.end());
    const long workingTotal = std::accumulate(workingWeights.begin(), workingWeights.end(), 0L);
    data.vacancies.reserve(static_cast<std::size_t>(options.vacancies));
    for (std::size_t ci = 0; ci < perCompany.size(); ++ci) {
        const Company& company = data.companies[ci];
        for (int k = 0; k < perCompany[ci]; ++k) {
            Vacancy v;
            v.company = static_cast<std::uint32_t>(ci);
            // Only companies with 50 vacancies or more hire outside their own city, and then in
            // about 40 % of cases. For smaller ones the chance is not drawn at all.
            v.cityId = perCompany[ci] >= 50 && rng.chance(0.4) ? randomCity() : company.cityId;
            // A direct employer keeps to its profile in 60 % of cases and otherwise draws from all
            // categories; an agency always draws from all.
            const std::size_t category = !company.agency && rng.chance(0.6)
                                             ? profiles[ci]
                                             : rng.weighted(categoryWeights, categoryTotal);
            v.roleId = randomRole(category);
            // Newer vacancies are more common: the age is skewed towards now.
            const auto age = static_cast<std::int64_t>(60.0 * kDay * std::pow(rng.unit(), 1.5)) + 60;
            // The age runs from one minute to a minute over 60 days, so no vacancy lies in the
            // future. A draw of 0.25 to the power 1.5 is 0.125, which makes 7.5 days and a minute.
            v.modTime = options.now - age;
            // About 30 % were added up to 30 days before their last change; the others have equal
            // dates and are written as not renewed.
            v.addTime =
                rng.chance(0.3) ? v.modTime - static_cast<std::int64_t>(rng.below(30 * kDay)) : v.modTime;
            v.addDateNull = rng.chance(0.005);
            const auto views = static_cast<std::int64_t>(rng.below(20));
            // Grows with whole days since the vacancy was added: 10 days at 20 a day and a start
            // of 5 make 205. The start is drawn in the statement above so that the two draws keep
            // their order.
            v.views = static_cast<int>(views + (options.now - v.addTime) / kDay * rng.between(3, 40));
            v.workingType = static_cast<int>(rng.weighted(workingWeights, workingTotal));
            const double wt = rng.unit();
            v.workingTypeForm = wt < 0.05   ? MemberForm::Missing
                                : wt < 0.07 ? MemberForm::Null
                                            : MemberForm::Present;
            const double url = rng.unit();
            v.urlForm = url < 0.6 ? UrlForm::Absolute : url < 0.97 ? UrlForm::Relative : UrlForm::Missing;
            salary(rng, v, static_cast<int>(category));
            data.vacancies.push_back(std::move(v));
        }
    }
    // Ids grow with the date a vacancy was added, with gaps, as on a live board.
    std::vector<std::uint32_t> byAdded(data.vacancies.size());
    std::iota(byAdded.begin(), byAdded.end(), 0u);
    std::stable_sort(byAdded.begin(), byAdded.end(),
                     [&](auto a, auto b) { return data.vacancies[a].addTime < data.vacancies[b].addTime; });
    std::int64_t nextId = 48000000;
    // Each step is between 1 and 40, so no id occurs twice.
    for (const std::uint32_t i : byAdded)
        data.vacancies[i].id = nextId += 1 + static_cast<std::int64_t>(rng.below(40));
    // Newest change first. The ids break ties, so they must be assigned before, and being unique
    // they leave one possible order whatever sorting method the library uses. The positions
    // recorded below rest on this order, so nothing may move the vacancies afterwards.
    std::sort(data.vacancies.begin(), data.vacancies.end(), [](const Vacancy& a, const Vacancy& b) {
        return a.modTime != b.modTime ? a.modTime > b.modTime : a.id > b.id;
    });

    // Must come before the over-cap layout, which tests the category to move vacancies out of the
    // first one.
    for (Vacancy& v : data.vacancies)
        v.categoryId = data.catalogue.role(v.roleId)->categoryId;
    if (options.overCap)
        layOutOverCap(data);

    for (std::size_t i = 0; i < data.vacancies.size(); ++i) {
        Vacancy& v = data.vacancies[i];
        v.header = header(rng, data, *data.catalogue.role(v.roleId));
        v.description = description(rng, data, v);
        contacts(rng, data, v);
        // After the main engine has made the text and the contacts, the second one adds to them.
        // This must stay ahead of the search text and the JSON, or neither would contain the
        // additions.
        if (options.descriptionContacts) {
            addContactText(contactRng, data, v);
            poolCardContact(contactRng, data, v, ownEmails);
        }
        // Folded once here so that a search need not fold the text for each query; the query has
        // to be folded the same way to match.
        v.searchText = foldCase(v.header + "\n" + v.description);
        // A new buffer for each vacancy, so that the contact marks are counted from the start of
        // its own item.
        rapidjson::StringBuffer buffer(nullptr, 4096);
        rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
        writeVacancy(w, buffer, data, v);
        v.apiItem.assign(buffer.GetString(), buffer.GetSize());
        data.vacancyIndex[v.id] = static_cast<std::uint32_t>(i);
        // Filled only now, as the over-cap layout may have changed the employer. Each company's
        // list comes out in ascending positions, which means newest change first.
        data.companies[v.company].vacancies.push_back(static_cast<std::uint32_t>(i));
    }
    return data;
}

std::shared_ptr<const Dataset> sharedDataset(const DatasetOptions& options) {
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const Dataset>> made;
    // Held while a dataset is generated, so callers with the same options wait and then share one
    // result instead of each making their own. Callers with other options wait as well.
    const std::lock_guard lock(mutex);
    for (const auto& d : made) {
        if (d->options == options)
            return d;
    }
    // Kept until the process ends, even when no caller holds it any more. If generation throws,
    // nothing is stored and the next call tries again.
    made.push_back(std::make_shared<const Dataset>(generateDataset(options)));
    return made.back();
}

} // namespace board
