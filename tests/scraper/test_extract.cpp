// Vacancy items to records and the card vacancy.
#include "scraper/extract.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace scraper;

namespace {

// Has no slash at its end: a relative "/vacancy/123" is expected to follow it directly. The URL
// cases below repeat this address as plain text, so a change here must be made there too.
const QString kSite = QStringLiteral("https://site.test");

// Takes the contact values from the item itself, so one JSON text can check every field.
// ReadVacancyItem must come first, as it returns the whole record that ReadContactValues then
// fills further.
VacancyRecord Read(const char* itemJson) {
    const lib::json::Document doc = lib::json::Document::parse(QByteArray(itemJson));
    VacancyRecord r = ReadVacancyItem(doc.root(), kSite);
    ReadContactValues(r, doc.root());
    return r;
}

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits or underscores, or GoogleTest rejects it.
struct ItemCase {
    const char* name;
    const char* item;
    // Must be one of the keys listed in Field(), in the same letter case.
    const char* field;
    // Narrow literals turn into QString as UTF-8, which keeps the Cyrillic intact. A null and an
    // empty QString compare equal, so "" accepts either.
    QString expected;
};

// Lets a table row pick a record's member by text. A new member needs an entry here before a case
// can check it.
QString Field(const VacancyRecord& r, const QString& field) {
    const QList<std::pair<QString, QString>> fields = {
        {"VacUrl", r.VacUrl},       {"VacName", r.VacName}, {"Company", r.Company},
        {"Salary", r.Salary},       {"VacID", r.VacID},     {"Added", r.Added},
        {"Refreshed", r.Refreshed}, {"Views", r.Views},     {"BusyType", r.BusyType},
        {"Place", r.Place},         {"Descr", r.Descr},     {"PersonalTraits", r.PersonalTraits},
        {"Contact", r.Contact},     {"Email", r.Email},     {"Site", r.Site},
        {"Phones", r.Phones},       {"Cats", r.Cats}};
    for (const auto& [name, value] : fields)
        if (name == field)
            return value;
    // Without this a misspelled field in a case that expects "" would pass, since the fallback
    // below is empty too. ADD_FAILURE is used because FAIL() cannot stand in a function that
    // returns a value.
    ADD_FAILURE() << "unknown field " << field.toStdString();
    return {};
}

class ItemToRecord : public testing::TestWithParam<ItemCase> {};

TEST_P(ItemToRecord, givesTheValue) {
    const ItemCase& c = GetParam();
    EXPECT_EQ(Field(Read(c.item), QString::fromLatin1(c.field)), c.expected);
}

// The less obvious rules lie in the edge cases. Replacements go over the text once: "a&amp;amp;b"
// ends as "a&amp;b", not "a&b". Only the pair CR LF becomes <br>, so "a\r\r\nb\r" keeps its first
// and last CR. The traits start right after the label's colon, leading space included, and run to
// "</p>" or the end of the text. An empty first phone leaves no separator ("222"), while an empty
// last one does ("111; ").
INSTANTIATE_TEST_SUITE_P(
    Rules, ItemToRecord,
    testing::Values(
        ItemCase{"relativeUrlGetsSiteRoot", R"({"canonical_url":"/vacancy/123"})", "VacUrl",
                 "https://site.test/vacancy/123"},
        ItemCase{"urlWithSchemeKept", R"({"canonical_url":"x://a/b"})", "VacUrl", "x://a/b"},
        ItemCase{"noUrlGivesSiteRootAlone", R"({"id":1})", "VacUrl", "https://site.test"},
        ItemCase{"integerIdInDecimal", R"({"id":4815162342})", "VacID", "4815162342"},
        ItemCase{"companyAmpReplaced", R"({"company":{"title":"Рога &amp; Копыта"}})", "Company",
                 "Рога & Копыта"},
        ItemCase{"companyAmpOnePass", R"({"company":{"title":"a&amp;amp;b"}})", "Company", "a&amp;b"},
        ItemCase{"companyNullGivesEmpty", R"({"company":null})", "Company", ""},
        ItemCase{"headerNotTouched", R"({"header":"A &amp; B"})", "VacName", "A &amp; B"},
        ItemCase{"isoDateWithTime", R"({"add_date":"2024-09-19T10:15:00+03:00"})", "Added", "19.09.2024"},
        ItemCase{"plainIsoDate", R"({"mod_date":"2024-09-19"})", "Refreshed", "19.09.2024"},
        ItemCase{"dottedDateKept", R"({"add_date":"19.09.2024"})", "Added", "19.09.2024"},
        ItemCase{"nullDateKept", R"({"add_date":null})", "Added", "null"},
        ItemCase{"shortDatePartsTakenAsTheyStand", R"({"add_date":"2024-09-1"})", "Added", "1.09.2024"},
        ItemCase{"viewsInteger", R"({"views":150})", "Views", "150"},
        ItemCase{"salaryNull", R"({"salary":null})", "Salary", "null"},
        ItemCase{"workingType", R"({"working_type":{"title":"Полная занятость"}})", "BusyType",
                 "Полная занятость"},
        ItemCase{"placeFromItemContact", R"({"contact":{"address":"Москва, Тверская 1"}})", "Place",
                 "Москва, Тверская 1"},
        ItemCase{"descriptionCleaned",
                 "{\"description\":\"Требования\\r\\nЛичные качества: ответственность</p>\"}", "Descr",
                 "Требования<br>Личные качества: ответственность</p>"},
        ItemCase{"traitsCut", "{\"description\":\"Требования\\r\\nЛичные качества: ответственность</p>\"}",
                 "PersonalTraits", " ответственность"},
        ItemCase{"traitsEmptyWhenLabelMeetsEnd", R"({"description":"Личные качества:</p>"})",
                 "PersonalTraits", ""},
        ItemCase{"traitsRunToTheEnd", R"({"description":"x Личные качества: честность"})", "PersonalTraits",
                 " честность"},
        ItemCase{"traitsEmptyWithoutLabel", R"({"description":"Опыт от года</p>"})", "PersonalTraits", ""},
        ItemCase{"quoteAndLoneLineFeed", "{\"description\":\"a\\\"b\\nc\\rd&amp;e\"}", "Descr",
                 "a&quot;b\nc\rd&e"},
        ItemCase{"descriptionReplacementsAtBothEnds", "{\"description\":\"\\\"x&amp;\\r\\n\"}", "Descr",
                 "&quot;x&<br>"},
        ItemCase{"descriptionAmpOnePass", R"({"description":"a&amp;amp;b &amp;quot; &\""})", "Descr",
                 "a&amp;b &quot; &&quot;"},
        ItemCase{"descriptionCrBeforeCrLf", "{\"description\":\"a\\r\\r\\nb\\r\"}", "Descr", "a\r<br>b\r"},
        ItemCase{"descriptionUnchanged", R"({"description":"Опыт от года</p>"})", "Descr",
                 "Опыт от года</p>"},
        ItemCase{"contactTrimmed", "{\"contact\":{\"name\":\"\\t Анна \\n\"}}", "Contact", "Анна"},
        ItemCase{"phonesJoined", R"({"contact":{"phones":[{"phone":"111"},{"phone":"222"}]}})", "Phones",
                 "111; 222"},
        ItemCase{"emptyFirstPhone", R"({"contact":{"phones":[{"phone":""},{"phone":"222"}]}})", "Phones",
                 "222"},
        ItemCase{"emptyLastPhone", R"({"contact":{"phones":[{"phone":"111"},{"phone":""}]}})", "Phones",
                 "111; "},
        ItemCase{"noContactNoPlace", R"({"id":1})", "Place", ""},
        ItemCase{"notAnObjectGivesEmpty", R"([1,2])", "VacName", ""},
        ItemCase{"catsAlwaysEmpty", R"({"id":1,"cats":"x"})", "Cats", ""}),
    [](const testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.name); });

// The item and the card disagree on name, email and phone, so a value left over from the item
// shows up as a mismatch.
TEST(ContactSource, cardValuesReplaceTheItemsButNotThePlace) {
    const lib::json::Document item = lib::json::Document::parse(QByteArray(
        R"({"id":7,"contact":{"address":"Казань","name":"Список","email":"list@x","phones":[{"phone":"1"}]}})"));
    const lib::json::Document card = lib::json::Document::parse(QByteArray(
        R"({"vacancies":[{"contact":{"name":" Карта ","email":"card@x","url":"https://c","phones":[{"phone":"+7 900"}]}}]})"));
    VacancyRecord r = ReadVacancyItem(item.root(), kSite);
    // Unlike in Read(), the source here is the vacancy inside the card's "vacancies" array, not
    // the item.
    ReadContactValues(r, CardVacancy(card.root()));
    // The card has no address, and reading its contacts must not clear the one the item gave.
    EXPECT_EQ(r.Place, "Казань");
    // The card's name is trimmed just as an item's is.
    EXPECT_EQ(r.Contact, "Карта");
    EXPECT_EQ(r.Email, "card@x");
    EXPECT_EQ(r.Site, "https://c");
    EXPECT_EQ(r.Phones, "+7 900");
}

TEST(ContactSource, cardWithoutVacancyGivesNone) {
    // An empty array, an object in place of the array (even with a key "0"), a page that is not
    // JSON, no text at all, and JSON cut off midway. Each must give a missing value without
    // throwing, as an exception would fail the test.
    for (const char* text :
         {R"({"vacancies":[]})", R"({"vacancies":{"0":{}}})", "<html>", "", "{\"vacancies\":["}) {
        SCOPED_TRACE(text);
        // The temporary document lives until the end of the full expression, so exists() is still
        // asked while it is there.
        EXPECT_FALSE(CardVacancy(lib::json::Document::parse(QByteArray(text)).root()).exists());
    }
}

} // namespace
