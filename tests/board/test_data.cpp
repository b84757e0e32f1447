// The board's generated data and the shipped catalogue: what the program will
// meet, checked without a socket.
#include "lib/json.h"
#include "tools/board/dataset.h"
#include "tools/board/query.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

using namespace lib;

namespace {

// Checks the generated vacancies and the catalogue by calling the board's functions directly.
// Tests about the standard data share one dataset through defaultData(), while the seed tests
// generate sets of 400 vacancies for themselves. Two digests pin the text of the listing items and
// cards byte for byte. The parameterized suite at the end searches 3000 vacancies for one awkward
// shape per test. Callers of defaultData() hold only a reference, so the shared dataset has to
// stay alive after the call that returned it.
const board::Dataset& defaultData() {
    return *board::sharedDataset({});
}

TEST(Catalogue, shippedFileIsTheOneTheBoardUsesAndReadsAsATwoLevelTree) {
    QFile shipped(QStringLiteral(TRUDOMIR_BIN_DIR "/cats.html"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << "cats.html is copied next to the binaries";
    const QByteArray bytes = shipped.readAll();
    // The comparison is byte for byte, so even a line-ending change made while copying the file
    // fails here.
    EXPECT_EQ(bytes.toStdString(), board::embeddedCatalogueJson());
    // These three bytes are the UTF-8 byte order mark.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));

    const lib::json::Document doc = lib::json::Document::parse(bytes);
    const lib::json::Array categories = doc.root().array("categories");
    ASSERT_TRUE(categories);
    // A lower bound rather than an exact count, so categories can be added without touching the
    // test.
    EXPECT_GE(categories.size(), 20);
    std::set<QString> categoryIds, roleIds;
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const lib::json::Value c = categories.at(i);
        SCOPED_TRACE(c.text("name").toStdString());
        EXPECT_FALSE(c.text("name").isEmpty());
        // insert() reports false in second when the id is already in the set, so a repeated
        // category id fails at its second appearance.
        EXPECT_TRUE(categoryIds.insert(c.text("id")).second);
        const lib::json::Array roles = c.array("roles");
        ASSERT_TRUE(roles);
        EXPECT_GE(roles.size(), 3);
        for (qsizetype j = 0; j < roles.size(); ++j) {
            const QString name = roles.at(j).text("name");
            // The tree cuts a node's text at " (" and ")", and the checked codes at "=" and ";".
            EXPECT_FALSE(name.isEmpty() || name.contains('(') || name.contains(')') || name.contains('=') ||
                         name.contains(';'))
                << name.toStdString();
            // The set is filled across all categories, so a role id has to be unique in the whole
            // tree and not just among its siblings.
            EXPECT_TRUE(roleIds.insert(roles.at(j).text("id")).second);
        }
    }
    // Together with the two uniqueness checks above, this means an id alone tells which node is
    // meant, whichever level it is on.
    for (const QString& id : categoryIds)
        EXPECT_FALSE(roleIds.contains(id)) << "category id " << id.toStdString() << " is also a role id";
}

TEST(Dataset, vacanciesCarryCatalogueRolesAndCompaniesRangeFromAHandfulToHundreds) {
    const board::Dataset& data = defaultData();
    ASSERT_EQ(data.vacancies.size(), 12000u);
    // ASSERT leaves the test at the first bad vacancy, which keeps one broken rule from printing
    // thousands of failures.
    for (const board::Vacancy& v : data.vacancies) {
        ASSERT_NE(data.catalogue.role(v.roleId), nullptr) << v.id;
        ASSERT_NE(data.city(v.cityId), nullptr) << v.id;
    }
    // The starting values are the opposite extremes, so the first company replaces both. With no
    // companies at all, smallest stays SIZE_MAX and the first check below fails.
    std::size_t smallest = SIZE_MAX, largest = 0;
    for (const board::Company& c : data.companies) {
        smallest = std::min(smallest, c.vacancies.size());
        largest = std::max(largest, c.vacancies.size());
    }
    EXPECT_LE(smallest, 3u);
    EXPECT_GE(largest, 100u);
    EXPECT_LT(largest, 1000u);
}

TEST(Dataset, sameSeedGivesTheSameAnswersAndAnotherSeedOthers) {
    board::DatasetOptions o;
    o.seed = 7;
    o.vacancies = 400;
    const board::Dataset a = board::generateDataset(o);
    const board::Dataset b = board::generateDataset(o);
    o.seed = 8;
    const board::Dataset c = board::generateDataset(o);
    // The sizes have to match before the loop, because it uses indexes of a to read b.
    ASSERT_EQ(a.vacancies.size(), b.vacancies.size());
    for (std::size_t i = 0; i < a.vacancies.size(); ++i) {
        ASSERT_EQ(a.vacancies[i].apiItem, b.vacancies[i].apiItem);
        ASSERT_EQ(board::cardJson(a, a.vacancies[i]), board::cardJson(b, b.vacancies[i]));
    }
    // One differing vacancy is enough to show that the seed matters; the rest of c is not
    // compared.
    EXPECT_NE(a.vacancies[0].apiItem, c.vacancies[0].apiItem);
}

// A seed's data are the same whatever compiler built the board: a store or a
// file made by one build meets the same board in another. The digest was taken
// once; a draw whose order a compiler may choose (two draws in one expression)
// changes it under one of the compilers the tests run with.
TEST(Dataset, aSeedGivesTheSameDataWhateverBuiltTheBoard) {
    board::DatasetOptions o;
    o.seed = 7;
    o.vacancies = 400;
    const board::Dataset data = board::generateDataset(o);
    std::uint64_t digest = 14695981039346656037ull; // FNV-1a
    // Each byte is XORed in and the result multiplied, with unsigned overflow wrapping modulo
    // 2^64. The loop variable must be unsigned: where char is signed, the byte 0xD0 of a Cyrillic
    // letter would widen to 0xFFFFFFFFFFFFFFD0 and give another digest.
    const auto add = [&digest](const std::string& text) {
        for (const unsigned char c : text)
            digest = (digest ^ c) * 1099511628211ull;
    };
    // The digest depends on order: swapping two vacancies, or hashing a card before its item,
    // changes it even when the texts are the same.
    for (const board::Vacancy& v : data.vacancies) {
        add(v.apiItem);
        add(board::cardJson(data, v));
    }
    EXPECT_EQ(digest, 12181340054464904615ull);
}

// The data every other test reads, pinned whole: an option that adds to the
// data must leave it as it was when the option is off.
TEST(Dataset, defaultDataStayAsTheyWere) {
    const board::Dataset& data = defaultData();
    std::uint64_t digest = 14695981039346656037ull; // FNV-1a
    for (const board::Vacancy& v : data.vacancies) {
        // Hashing the joined string gives the same result as hashing the item and then the card.
        // The temporary string lives until the loop ends, because the range-based for binds it
        // directly.
        for (const unsigned char c : v.apiItem + board::cardJson(data, v))
            digest = (digest ^ c) * 1099511628211ull;
    }
    EXPECT_EQ(digest, 10137983583606944081ull);
}

TEST(Dataset, datesLieInTheTwoMonthsBeforeTheBoardsNowAndEveryPeriodHasItsShare) {
    const board::Dataset& data = defaultData();
    // The reference time comes from the dataset's options and not from the system clock, so the
    // test gives the same result whenever it runs.
    const std::int64_t now = data.options.now;
    for (const board::Vacancy& v : data.vacancies) {
        ASSERT_LE(v.modTime, now);
        // 61 days of 86400 seconds are 5270400 seconds, enough for any two consecutive months
        // except July with August or December with January.
        ASSERT_GE(v.modTime, now - 61 * 86400);
        // Equality is allowed: a vacancy that was not renewed may have the same time in both
        // fields. No lower limit is set for addTime.
        ASSERT_LE(v.addTime, v.modTime);
    }
    std::vector<std::size_t> counts;
    // The periods run from narrowest to widest. The indexes and the sorted check below depend on
    // this order.
    for (const board::Period p : {board::Period::Today, board::Period::Three, board::Period::Week,
                                  board::Period::Month, board::Period::Any}) {
        // A fresh filter for each round leaves the period as the only field that differs between
        // the counts.
        board::SearchFilter f;
        f.period = p;
        counts.push_back(board::selectVacancies(data, f).size());
    }
    EXPECT_GT(counts[0], 100u);
    EXPECT_GE(counts[1], 300u) << "three days still gives hundreds";
    // Ties pass here, so the strict comparison that follows is what proves that some vacancies are
    // older than a month.
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_LT(counts[3], counts[4]);
}

// Everything awkward the program must survive appears somewhere in the data.
struct Oddity {
    // Becomes part of the test's name, so it must be unique in the list and hold only characters
    // GoogleTest accepts there, such as letters and digits.
    const char* name;
    // Receives the same vacancy in three forms: the generated struct, its parsed listing item and
    // its parsed card.
    std::function<bool(const board::Vacancy&, const lib::json::Value& item, const lib::json::Value& card)>
        seen;
};

class DatasetOddity : public ::testing::TestWithParam<Oddity> {};

// Passes at the first vacancy for which the predicate holds, so the failure after the loop is
// reached only when none does.
TEST_P(DatasetOddity, appearsInSomeVacancy) {
    board::DatasetOptions o;
    o.vacancies = 3000;
    const board::Dataset& data = *board::sharedDataset(o);
    for (const board::Vacancy& v : data.vacancies) {
        // Both documents are named locals, so they outlive the values the predicate reads from
        // them.
        const lib::json::Document item = lib::json::Document::parse(QByteArray::fromStdString(v.apiItem));
        const lib::json::Document card =
            lib::json::Document::parse(QByteArray::fromStdString(board::cardJson(data, v)));
        // The card's JSON wraps the vacancy in an array, hence the first element of "vacancies".
        if (GetParam().seen(v, item.root(), card.root().array("vacancies").at(0)))
            return;
    }
    ADD_FAILURE() << "no vacancy shows " << GetParam().name;
}

// The empty check has to come first, since s[0] needs at least one character.
bool startsWithAny(const QString& s, const QString& chars) {
    return !s.isEmpty() && chars.contains(s[0]);
}

// Puts a bar after each phone, so that predicates can recognise a whole entry by its borders. The
// phones "+7" and "" give "+7||", where the double bar shows the empty one. No phones give an
// empty string, which none of the phone predicates matches.
QString phones(const lib::json::Value& v) {
    QString all;
    const lib::json::Array a = v.array("contact.phones");
    for (qsizetype i = 0; i < a.size(); ++i)
        all += a.at(i).text("phone") + "|";
    return all;
}

// In the predicates i is the listing item and c the card. For a lone line feed the CRLF pairs are
// removed first: "a\r\nb\nc" becomes "ab\nc", and the feed that remains had no carriage return.
INSTANTIATE_TEST_SUITE_P(
    Board, DatasetOddity,
    ::testing::Values(
        Oddity{"crlf", [](auto&, auto& i, auto&) { return i.text("description").contains("\r\n"); }},
        Oddity{"loneLineFeed",
               [](auto&, auto& i, auto&) { return i.text("description").remove("\r\n").contains('\n'); }},
        Oddity{"doubleQuote", [](auto&, auto& i, auto&) { return i.text("description").contains('"'); }},
        Oddity{"ampEntity", [](auto&, auto& i, auto&) { return i.text("description").contains("&amp;"); }},
        Oddity{"paragraphs", [](auto&, auto& i, auto&) { return i.text("description").contains("<p>"); }},
        Oddity{"traitsParagraph",
               [](auto&, auto& i, auto&) {
                   const QString d = i.text("description");
                   const auto p = d.indexOf("Личные качества: ");
                   // indexOf gives -1 when nothing is found, so p is tested before it serves as a
                   // starting point. The closing tag must come after the label, not merely
                   // somewhere in the text.
                   return p >= 0 && d.indexOf("</p>", p) > p;
               }},
        Oddity{"traitsLabelThenTag",
               [](auto&, auto& i, auto&) { return i.text("description").contains("Личные качества:</p>"); }},
        Oddity{"traitsToTheEnd",
               [](auto&, auto& i, auto&) {
                   const QString d = i.text("description");
                   const auto p = d.indexOf("Личные качества:");
                   // True when no closing tag of any kind follows the label, so a reader that
                   // looks for one finds no end to the traits.
                   return p >= 0 && d.indexOf("</", p) < 0;
               }},
        Oddity{"semicolonInText", [](auto&, auto& i, auto&) { return i.text("description").contains(';'); }},
        Oddity{"companyStraightQuotes", [](auto&, auto& i, auto&) { return i.text("company.title").contains('"'); }},
        Oddity{"companyAmp", [](auto&, auto& i, auto&) { return i.text("company.title").contains("&amp;"); }},
        Oddity{"companyGuillemets", [](auto&, auto& i, auto&) { return i.text("company.title").contains("«"); }},
        Oddity{"companyId", [](auto&, auto& i, auto&) { return i.integer("company.id") > 0; }},
        Oddity{"titlePlus", [](auto&, auto& i, auto&) { return i.text("header").startsWith('+'); }},
        Oddity{"titleMinus", [](auto&, auto& i, auto&) { return i.text("header").startsWith('-'); }},
        Oddity{"titleEquals", [](auto&, auto& i, auto&) { return i.text("header").startsWith('='); }},
        Oddity{"titleEmoji",
               [](auto&, auto& i, auto&) {
                   const QString h = i.text("header");
                   // Characters beyond U+FFFF are stored as a surrogate pair, so a high surrogate
                   // reveals most emoji. U+2705 fits in a single QChar and needs its own test.
                   return std::any_of(h.begin(), h.end(), [](QChar c) { return c.isHighSurrogate(); }) ||
                          h.contains(QChar(0x2705));
               }},
        Oddity{"rouble", [](auto&, auto& i, auto&) { return i.text("salary").contains(QChar(0x20BD)); }},
        Oddity{"salaryNull", [](auto&, auto& i, auto&) { return i.member("salary").isNull(); }},
        Oddity{"salaryText", [](auto&, auto& i, auto&) { return i.text("salary").startsWith("от "); }},
        Oddity{"absoluteUrl", [](auto&, auto& i, auto&) { return i.text("canonical_url").contains("://"); }},
        Oddity{"relativeUrl", [](auto&, auto& i, auto&) { return i.text("canonical_url").startsWith("/vacancy/"); }},
        Oddity{"missingUrl", [](auto&, auto& i, auto&) { return !i.has("canonical_url"); }},
        Oddity{"missingContact", [](auto&, auto& i, auto&) { return !i.has("contact"); }},
        Oddity{"nullContact", [](auto&, auto& i, auto&) { return i.member("contact").isNull(); }},
        Oddity{"missingWorkingType", [](auto&, auto& i, auto&) { return !i.has("working_type"); }},
        Oddity{"nullWorkingType", [](auto&, auto& i, auto&) { return i.member("working_type").isNull(); }},
        Oddity{"nullAddDate", [](auto&, auto& i, auto&) { return i.member("add_date").isNull(); }},
        Oddity{"isoDateWithZone",
               [](auto&, auto& i, auto&) {
                   const QString d = i.text("mod_date");
                   // The form YYYY-MM-DDThh:mm:ss+03:00 has 25 characters, with 'T' at index 10
                   // and the zone's sign at 19. Testing the size first keeps the indexes in range.
                   return d.size() == 25 && d[4] == '-' && d[10] == 'T' && (d[19] == '+' || d[19] == '-');
               }},
        Oddity{"upped", [](auto&, auto& i, auto&) { return i.text("add_date") != i.text("mod_date"); }},
        Oddity{"cardPhonePlus", [](auto&, auto&, auto& c) { return phones(c).startsWith('+'); }},
        Oddity{"cardPhoneMinus", [](auto&, auto&, auto& c) { return phones(c).contains("|-|") || phones(c).startsWith("-|"); }},
        Oddity{"cardPhoneEquals", [](auto&, auto&, auto& c) { return phones(c).contains("|=") || phones(c).startsWith('='); }},
        Oddity{"cardEmptyPhone", [](auto&, auto&, auto& c) { return phones(c).startsWith('|') || phones(c).contains("||"); }},
        Oddity{"cardNameWithBlanks",
               [](auto&, auto&, auto& c) {
                   const QString n = c.text("contact.name");
                   return startsWithAny(n, " \t");
               }},
        Oddity{"cardWithoutContact", [](auto&, auto&, auto& c) { return c.exists() && !c.has("contact"); }},
        Oddity{"cardDiffersFromListing",
               [](auto&, auto& i, auto& c) {
                   // The conditions must hold for one and the same vacancy: the contact's name
                   // differs, and the email is in the card but not in the listing.
                   return i.text("contact.name") != c.text("contact.name") && !i.has("contact.email") &&
                          c.has("contact.email") && !c.text("contact.phones").isEmpty();
               }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
