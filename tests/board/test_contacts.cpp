// Contacts in descriptions and cards (DatasetOptions::descriptionContacts):
// what the program's contact finder and its grouping by employer will meet,
// and the default data left as they were.
#include "tools/board/dataset.h"
#include "tools/board/query.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace {

// Compares two generated datasets, one with contacts written into descriptions and one without,
// and checks that the option changes what it should and nothing else. The tests read the data
// directly, with no server between. Small helpers bring phone numbers to bare digits, and
// mentionsPool() uses them to tell whether a description names a contact of its company, on which
// the tests of shares and overlaps rest. The last test generates a small dataset of its own and
// compares a digest of it with a fixed number.
const board::Dataset& plainData() {
    return *board::sharedDataset({});
}

// Returns a reference, so it relies on sharedDataset() to keep the data alive after the call.
const board::Dataset& contactData() {
    board::DatasetOptions o;
    o.descriptionContacts = true;
    return *board::sharedDataset(o);
}

// Keeps the digits and joins them across whatever stood between: "8 (912) 345-67-89" becomes
// 89123456789. Numbers that have nothing to do with each other are joined too, so "5 / 2" gives
// 52. UTF-8 text can go through byte by byte, as no byte of a longer character falls in the range
// of the digits.
std::string digitsOf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            out += c;
    }
    return out;
}

// A card's number as its ten national digits; empty for the odd ones ("", "-", "=…").
std::string nationalDigits(const std::string& phone) {
    // Eleven digits are the country's 7 or the trunk 8 and the ten national ones, so dropping the
    // first makes "+7 912 345-67-89" and "8 912 345-67-89" equal: 9123456789. Any other length
    // counts as odd.
    const std::string digits = digitsOf(phone);
    if (phone.empty() || phone[0] == '=' || digits.size() != 11)
        return {};
    return digits.substr(1);
}

// Puts separators before the last two pairs: 1234567 becomes 123-45-67, and 12345 becomes 1-23-45.
// The subscriber part needs at least four digits, or head would wrap around.
std::string grouped(const std::string& subscriber, char separator) {
    const std::size_t head = subscriber.size() - 4;
    return subscriber.substr(0, head) + separator + subscriber.substr(head, 2) + separator +
           subscriber.substr(head + 2);
}

// Whether a description names one of its company's pooled contacts in any
// of the forms people write them.
bool mentionsPool(const board::Company& company, const std::string& description) {
    // The joined digits find a full number however it is broken up, even by a line break after the
    // code. A number written without its code has too few digits for that, so its subscriber part
    // is also looked for as grouped text, with dashes and with spaces.
    const std::string digits = digitsOf(description);
    for (const board::Phone& p : company.phones) {
        if (digits.find(p.digits()) != std::string::npos ||
            description.find(grouped(p.subscriber, '-')) != std::string::npos ||
            description.find(grouped(p.subscriber, ' ')) != std::string::npos)
            return true;
    }
    for (const std::string& email : company.emails) {
        const std::size_t at = email.find('@');
        const std::string local = email.substr(0, at), domain = email.substr(at + 1);
        // The address is tried as it is and with its "@" replaced in the two ways the descriptions
        // use.
        for (const std::string& spelling : {email, local + "[at]" + domain, local + " (собака) " + domain}) {
            if (description.find(spelling) != std::string::npos)
                return true;
        }
    }
    return false;
}

// True when a is b with text inserted: the default description inside the
// one with contacts, every character in its order.
bool insertedInto(const std::string& a, const std::string& b) {
    // Takes the earliest place for each character and goes on behind it, which never spoils a
    // later match. "ac" is found in "abc", "ca" is not. The inserted text may stand in several
    // places, and an empty a fits into anything.
    std::size_t j = 0;
    for (const char c : a) {
        j = b.find(c, j);
        if (j == std::string::npos)
            return false;
        ++j;
    }
    return true;
}

TEST(DescriptionContacts, leaveAllButDescriptionsAndCardContactsAsTheDefaultDataHaveThem) {
    const board::Dataset& a = plainData();
    const board::Dataset& b = contactData();
    ASSERT_EQ(a.vacancies.size(), b.vacancies.size());
    std::size_t longer = 0, otherCards = 0;
    for (std::size_t i = 0; i < a.vacancies.size(); ++i) {
        const board::Vacancy& x = a.vacancies[i];
        const board::Vacancy& y = b.vacancies[i];
        // Both sets must have the same vacancies in the same order; the comparisons below pair
        // them by index.
        ASSERT_EQ(x.id, y.id);
        // Everything before the description, the listing's contact included, and everything after it.
        ASSERT_EQ(x.apiItem.substr(0, x.contactEnd), y.apiItem.substr(0, y.contactEnd)) << x.id;
        // The last occurrence of this text marks the end of the description, so the tail compared
        // begins behind any inserted contacts. The two tails start at different positions, as the
        // descriptions differ in length.
        const std::string after = R"(","professional_roles":)";
        ASSERT_EQ(x.apiItem.substr(x.apiItem.rfind(after)), y.apiItem.substr(y.apiItem.rfind(after))) << x.id;
        ASSERT_TRUE(insertedInto(x.description, y.description)) << x.id;
        longer += y.description.size() > x.description.size();
        ASSERT_EQ(x.cardContactForm, y.cardContactForm);
        ASSERT_EQ(x.cardContact.address, y.cardContact.address);
        ASSERT_EQ(x.cardContact.url, y.cardContact.url);
        otherCards +=
            x.cardContact.name != y.cardContact.name || x.cardContact.phones != y.cardContact.phones;
    }
    // These lower limits keep the test from passing on two equal datasets: for 12000 vacancies
    // more than 6000 descriptions must have grown and more than 10800 cards must differ in name or
    // phones.
    EXPECT_GT(longer, a.vacancies.size() / 2);
    EXPECT_GT(otherCards, a.vacancies.size() * 9 / 10);
    for (std::size_t i = 0; i < a.companies.size(); ++i) {
        EXPECT_EQ(a.companies[i].title, b.companies[i].title);
        EXPECT_TRUE(a.companies[i].phones.empty() && a.companies[i].emails.empty() &&
                    a.companies[i].inn.empty());
    }
}

TEST(DescriptionContacts, companiesHaveSmallPoolsOfTheirOwn) {
    const board::Dataset& data = contactData();
    std::size_t tollFree = 0, mobile = 0, fixed = 0, longCodes = 0, publicMail = 0;
    // The domains are gathered in a loop of their own before any address is checked, since an
    // address could use the domain of a company that comes later in the list.
    std::set<std::string> emails, siteDomains;
    for (const board::Company& c : data.companies) {
        if (!c.site.empty())
            siteDomains.insert(c.site.substr(c.site.find("//") + 2));
    }
    for (const board::Company& c : data.companies) {
        SCOPED_TRACE(c.title);
        ASSERT_GE(c.phones.size(), 1u);
        ASSERT_LE(c.phones.size(), 4u);
        ASSERT_GE(c.emails.size(), 1u);
        ASSERT_LE(c.emails.size(), 2u);
        ASSERT_GE(c.people.size(), 1u);
        ASSERT_LE(c.people.size(), 3u);
        for (const board::Phone& p : c.phones) {
            ASSERT_EQ(p.digits().size(), 10u);
            ASSERT_EQ(digitsOf(p.digits()), p.digits());
            // The branches sort numbers by code: 800 is toll-free, a leading 9 is mobile, and what
            // remains must carry the code of the company's own city. A number always has ten
            // digits, so a code of more than three leaves fewer than seven for the rest.
            if (p.code == "800") {
                ++tollFree;
            } else if (p.code[0] == '9') {
                ++mobile;
            } else {
                ++fixed;
                ASSERT_EQ(p.code, data.city(c.cityId)->phoneCode) << "a fixed line of the company's city";
                longCodes += p.code.size() > 3;
            }
        }
        for (const std::string& email : c.emails) {
            // Two employers never share a mailbox, or grouping by it would join them.
            EXPECT_TRUE(emails.insert(email).second) << email;
            // On its own site's domain, or a public one: never on another employer's.
            const std::string domain = email.substr(email.find('@') + 1);
            // A company without a site always comes in here, so its address must be on a domain
            // that is no employer's site.
            if (c.site != "https://" + domain) {
                EXPECT_FALSE(siteDomains.contains(domain)) << email;
                ++publicMail;
            }
        }
        // A sole trader's tax and registration numbers are longer than a company's, 12 and 15
        // digits against 10 and 13; the title's first word tells which is due.
        const bool soleTrader = c.title.starts_with("ИП ");
        EXPECT_EQ(c.inn.size(), soleTrader ? 12u : 10u);
        EXPECT_EQ(c.ogrn.size(), soleTrader ? 15u : 13u);
    }
    EXPECT_GT(tollFree, 0u);
    EXPECT_GT(mobile, data.companies.size() / 4);
    EXPECT_GT(fixed, data.companies.size() / 4);
    EXPECT_GT(longCodes, 0u);
    EXPECT_GT(publicMail, 0u);
}

TEST(DescriptionContacts, sharesOfDescriptionsAndOddCardPhonesAreAboutRight) {
    const board::Dataset& data = contactData();
    const double n = static_cast<double>(data.vacancies.size());
    std::size_t withContacts = 0, withNumbers = 0;
    for (const board::Vacancy& v : data.vacancies) {
        withContacts += mentionsPool(data.companies[v.company], v.description);
        // A description counts once, however many of these phrases it holds, so the result is a
        // share of vacancies and not of phrases.
        withNumbers += v.description.find("ИНН ") != std::string::npos ||
                       v.description.find("Доход от ") != std::string::npos ||
                       v.description.find("Выход на работу с ") != std::string::npos ||
                       v.description.find("вакансия № ") != std::string::npos;
    }
    // The tolerance is absolute: from 37 to 43 per cent here and from 32 to 38 below. A change to
    // how the generator draws may move the shares within these limits.
    EXPECT_NEAR(withContacts / n, 0.40, 0.03);
    EXPECT_NEAR(withNumbers / n, 0.35, 0.03);

    // The odd card phones come at the default data's rates.
    const auto odd = [](const board::Dataset& d) {
        std::size_t empty = 0, dash = 0, equals = 0;
        for (const board::Vacancy& v : d.vacancies) {
            for (const std::string& p : v.cardContact.phones.value_or(std::vector<std::string>{})) {
                empty += p.empty();
                dash += p == "-";
                equals += p.starts_with('=');
            }
        }
        return std::array{empty, dash, equals};
    };
    const auto before = odd(plainData()), after = odd(data);
    // Each count may differ from the default data's by less than 40 per cent: 100 before allows 61
    // to 139 after. Multiplying before dividing matters, as 6 / 10 alone is 0 in whole numbers.
    for (std::size_t k = 0; k < before.size(); ++k) {
        EXPECT_GT(after[k], before[k] * 6 / 10) << k;
        EXPECT_LT(after[k], before[k] * 14 / 10) << k;
    }
}

TEST(DescriptionContacts, theSearchFindsWhatTheContactParagraphsSay) {
    const board::Dataset& data = contactData();
    for (const std::string word : {"(собака)", "[at]", "доб.", "ИНН"}) {
        board::SearchFilter f;
        f.keyword = board::foldCase(word);
        const auto found = board::selectVacancies(data, f).size();
        // This count looks for the exact spelling in the description, while the search gets a
        // case-folded keyword. A vacancy found only through another case or another field would
        // make the two differ. The limit of 50 keeps 0 from equalling 0.
        const auto holding = std::count_if(data.vacancies.begin(), data.vacancies.end(), [&](const auto& v) {
            return v.description.find(word) != std::string::npos;
        });
        EXPECT_GT(holding, 50) << word;
        EXPECT_EQ(found, static_cast<std::size_t>(holding)) << word;
    }
}

// Every form the program's finder must read (or must not take for a phone)
// appears with the option, and none in the default data.
struct Form {
    // The name ends up in the test's name, so it must be unique and have no blanks or dashes; the
    // pattern is UTF-8 and may hold Cyrillic letters.
    const char* name;
    const char* pattern;
};

class DescriptionForm : public ::testing::TestWithParam<Form> {};

// Counts vacancies, not matches. The description becomes a QString first, so the pattern works on
// characters and not on UTF-8 bytes.
std::size_t matching(const board::Dataset& data, const QRegularExpression& re) {
    return static_cast<std::size_t>(
        std::count_if(data.vacancies.begin(), data.vacancies.end(), [&](const auto& v) {
            return re.match(QString::fromStdString(v.description)).hasMatch();
        }));
}

TEST_P(DescriptionForm, appearsWithTheOptionOnly) {
    const QRegularExpression re(QString::fromUtf8(GetParam().pattern));
    // An invalid pattern matches nothing, which would look like a form missing from the data;
    // stopping here shows the pattern's own error instead.
    ASSERT_TRUE(re.isValid()) << re.errorString().toStdString();
    EXPECT_GT(matching(contactData(), re), 0u);
    EXPECT_EQ(matching(plainData(), re), 0u);
}

// The conditions around the digits keep one form from passing as another. Eleven bare digits must
// have no digit on either side, so a run of twelve does not count, and a tax number of 12 digits
// is not taken for one of 10. The form without a code refuses a digit, a dash or a closing bracket
// before the blank, since "+7 (495) 123-45-67" has its code there.
INSTANTIATE_TEST_SUITE_P(
    Board, DescriptionForm,
    ::testing::Values(
        Form{"cardForm", R"(\+7 \(\d{3}\) \d{3}-\d{2}-\d{2})"},
        Form{"longCityCode", R"(\+7 \(\d{4,5}\) \d{1,2}-\d{2}-\d{2})"},
        Form{"eightAndSpaces", R"((?<![\d-])8 9\d{2} \d{3} \d{2} \d{2}(?!\d))"},
        Form{"tollFreeDashes", R"(8-800-\d{3}-\d{2}-\d{2})"}, Form{"bareDigits", R"((?<!\d)89\d{9}(?!\d))"},
        Form{"extension", R"(\+7 \d{3,5} [\d-]+ доб\. \d{1,3}(?!\d))"},
        Form{"splitByTheLineBreak", R"(\+7 \(\d{3,5}\)\r\n\d{1,3}-\d{2}-\d{2})"},
        Form{"sevenDigitsWithoutCode", R"((?:[^\d)\n-] |&nbsp;)\d{3}-\d{2}-\d{2}(?!\d))"},
        Form{"email", R"([\w.-]+@[\w-]+(\.[\w-]+)+)"}, Form{"emailAt", R"([\w.-]+\[at\][\w-]+\.)"},
        Form{"emailDog", R"([\w.-]+ \(собака\) [\w-]+\.)"},
        Form{"nbspBeforeContact", R"(&nbsp;(\+7|8|[\w.-]+(@|\[at\])))"},
        Form{"ampBeforeContact", R"(&amp;[^<\r\n]*(@|\[at\]|\(собака\)|\d{2}-\d{2}|\d{2} \d{2}))"},
        Form{"income", R"(от \d{1,3} 000 до \d{1,3} 000 руб\.)"}, Form{"date", R"(с \d{2}\.\d{2}\.\d{4})"},
        Form{"vacancyNumber", R"(вакансия № \d{8}(?!\d))"}, Form{"companyInn", R"(ИНН \d{10}(?!\d))"},
        Form{"soleTraderInn", R"(ИНН \d{12}(?!\d))"}, Form{"ogrn", R"(ОГРН \d{13}(?!\d))"},
        Form{"ogrnip", R"(ОГРНИП \d{15}(?!\d))"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DescriptionContacts, numbersThatAreNoPhonesStandWithContactsAndWithout) {
    const board::Dataset& data = contactData();
    std::size_t with = 0, without = 0;
    for (const board::Vacancy& v : data.vacancies) {
        // Splits the descriptions with a tax number by whether they also name a contact. Both
        // groups must be well filled, so that such a number says nothing about a phone or an
        // address standing next to it.
        if (v.description.find("ИНН ") != std::string::npos)
            ++(mentionsPool(data.companies[v.company], v.description) ? with : without);
    }
    EXPECT_GT(with, 100u);
    EXPECT_GT(without, 100u);
}

TEST(DescriptionContacts, cardsDrawMostlyOnThePoolAndShareNumbersWithTheDescriptions) {
    const board::Dataset& data = contactData();
    std::size_t pooled = 0, own = 0, sharedWithDescription = 0, descriptionOnly = 0, withParagraph = 0;
    std::map<std::string, std::uint32_t> emailOwners;
    for (const board::Vacancy& v : data.vacancies) {
        const board::Company& company = data.companies[v.company];
        if (v.cardContact.email) {
            // emplace() keeps the first company seen with an address and returns that one on later
            // calls. If company 3 had it first and company 5 shows it too, owner is 3 and the
            // check fails.
            const auto owner = emailOwners.emplace(*v.cardContact.email, v.company).first->second;
            EXPECT_EQ(owner, v.company) << *v.cardContact.email << " on two employers' cards";
        }
        std::set<std::string> pool, card;
        for (const board::Phone& p : company.phones)
            pool.insert(p.digits());
        for (const std::string& phone : v.cardContact.phones.value_or(std::vector<std::string>{})) {
            // Odd entries come back empty and count neither as pooled nor as own. The others have
            // ten digits, the same form as the pool's, so the two can be compared directly.
            if (const std::string d = nationalDigits(phone); !d.empty()) {
                card.insert(d);
                ++(pool.contains(d) ? pooled : own);
            }
        }
        // The tallies of pooled and own numbers above cover all cards; what follows concerns just
        // the descriptions that name a contact, and withParagraph is the base for its limits.
        if (!mentionsPool(company, v.description))
            continue;
        ++withParagraph;
        const std::string digits = digitsOf(v.description);
        const bool shared = std::any_of(card.begin(), card.end(), [&](const std::string& d) {
            return digits.find(d) != std::string::npos;
        });
        sharedWithDescription += shared;
        // Looks for a pool number that the description gives in full and the card lacks. A number
        // written without its code does not show up here, as all ten digits are needed.
        descriptionOnly += std::any_of(pool.begin(), pool.end(), [&](const std::string& d) {
            return digits.find(d) != std::string::npos && !card.contains(d);
        });
    }
    // The share of card numbers outside the pool: 30 own among 600 give 0.05, which is within the
    // limits. Had no number been counted at all, 0 / 0 would be no number and fail both checks.
    const double share = static_cast<double>(own) / static_cast<double>(pooled + own);
    EXPECT_GT(share, 0.02) << "now and then a recruiter's own number";
    EXPECT_LT(share, 0.15);
    EXPECT_GT(sharedWithDescription, withParagraph / 4);
    EXPECT_GT(descriptionOnly, withParagraph / 20) << "a description gives a number its card does not";
}

TEST(DescriptionContacts, anEmployerWithManyVacanciesShowsVaryingButOverlappingContacts) {
    const board::Dataset& data = contactData();
    const auto biggest = std::max_element(data.companies.begin(), data.companies.end(), [](auto& a, auto& b) {
        return a.vacancies.size() < b.vacancies.size();
    });
    const std::size_t n = biggest->vacancies.size();
    // At least 40 vacancies keep the upper limit below meaningful: n / 3 is then 13 or more, so
    // from 2 to 12 different values pass at n = 40.
    ASSERT_GE(n, 40u);
    std::set<std::string> phones, names, emails;
    for (const std::uint32_t i : biggest->vacancies) {
        const board::Contact& c = data.vacancies[i].cardContact;
        for (const std::string& phone : c.phones.value_or(std::vector<std::string>{})) {
            if (const std::string d = nationalDigits(phone); !d.empty())
                phones.insert(d);
        }
        if (c.name) {
            // Names may have blanks around them; without trimming, one person could count as
            // several.
            const QString name = QString::fromStdString(*c.name).trimmed();
            names.insert(name.toStdString());
        }
        if (c.email)
            emails.insert(*c.email);
    }
    // More than one value shows that the contacts vary, fewer than a third of the vacancies that
    // they repeat.
    for (const std::set<std::string>* seen : {&phones, &names, &emails}) {
        EXPECT_GT(seen->size(), 1u);
        EXPECT_LT(seen->size(), n / 3);
    }
}

// As the default data's digest: the option's draws must not depend on the
// order a compiler evaluates operands in. Taken once.
TEST(DescriptionContacts, aSeedGivesTheSameDataWhateverBuiltTheBoard) {
    // Seed and size are fixed and the data is generated afresh, because the digest holds for
    // exactly this input.
    board::DatasetOptions o;
    o.seed = 7;
    o.vacancies = 400;
    o.descriptionContacts = true;
    const board::Dataset data = board::generateDataset(o);
    std::uint64_t digest = 14695981039346656037ull; // FNV-1a
    for (const board::Vacancy& v : data.vacancies) {
        // Each byte is mixed in by an XOR and then a multiplication, so the order of bytes and
        // vacancies counts as well as their values. The bytes are read as unsigned char: a
        // negative char would be widened with its sign and give another digest for Cyrillic text.
        for (const unsigned char c : v.apiItem + board::cardJson(data, v))
            digest = (digest ^ c) * 1099511628211ull;
    }
    // Any change to the generated text, even a single byte, gives another number, so a deliberate
    // change to the generator needs this value taken again.
    EXPECT_EQ(digest, 271187786270960463ull);
}

} // namespace
