// A card's phones read by the library, a vacancy's contacts put together, and
// the text they are kept in.
#include "contacts/finder.h"
#include "tests/contacts/library.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>

using namespace contacts;

namespace {

struct NormaliseCase {
    const char* name;
    QString written;
    Phone expected;
};

class NormaliseTest : public testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseTest, readsTheCardsPhoneAsRussianUnlessItSaysOtherwise) {
    const NormaliseCase& c = GetParam();
    // The same finder is asked twice because it keeps its answers; the second answer has to equal
    // the first, for phones it could not read as well as for those it could.
    ContactFinder finder;
    EXPECT_EQ(finder.normalise(c.written), c.expected);
    EXPECT_EQ(finder.normalise(c.written), c.expected) << "asked again, from the kept answers";
}

// A card's phone the library accepted: the written text beside the forms derived from it.
Phone checked(const QString& written, const QString& international, const QString& e164,
              const QString& type) {
    return Phone{written, international, e164, type, PhoneSource::Card};
}

// A phone the library did not accept keeps its text and leaves the other three strings empty; that
// emptiness is what sets it apart from a checked one.
Phone unchecked(const QString& written) {
    return Phone{written, {}, {}, {}, PhoneSource::Card};
}

// The written form loses only the blanks around it: the leading equals sign stays there, although
// the number is read without it. An extension goes into the international form and not into E.164,
// so 8(495)123-45-67 доб. 12 shares +74951234567 with the bare number. A number that is too short,
// has no area code or lies in an unknown range is returned unchecked, not dropped.
INSTANTIATE_TEST_SUITE_P(
    Cards, NormaliseTest,
    testing::Values(
        NormaliseCase{"mobile", "+7 (916) 123-45-67",
                      checked("+7 (916) 123-45-67", "+7 916 123-45-67", "+79161234567", "мобильный")},
        NormaliseCase{"leadingEqualsSign", "=+7 (916) 123-45-67",
                      checked("=+7 (916) 123-45-67", "+7 916 123-45-67", "+79161234567", "мобильный")},
        NormaliseCase{"tollFreeWithTrunkPrefix", "8 (800) 555-35-35",
                      checked("8 (800) 555-35-35", "+7 800 555-35-35", "+78005553535", "бесплатный")},
        NormaliseCase{"countryCodeWithoutPlus", "7 495 1234567",
                      checked("7 495 1234567", "+7 495 123-45-67", "+74951234567", "городской")},
        NormaliseCase{
            "extensionTrimmed", "  8(495)123-45-67 доб. 12 ",
            checked("8(495)123-45-67 доб. 12", "+7 495 123-45-67 доб. 12", "+74951234567", "городской")},
        NormaliseCase{"premiumRate", "8 809 505 12 34",
                      checked("8 809 505 12 34", "+7 809 505-12-34", "+78095051234", "платный")},
        NormaliseCase{
            "fixedOrMobileAbroad", "+1 650 253 0000",
            checked("+1 650 253 0000", "+1 650-253-0000", "+16502530000", "городской или мобильный")},
        NormaliseCase{"cityNumberWithoutCode", "123-45-67", unchecked("123-45-67")},
        NormaliseCase{"tooShort", "+7 916 123", unchecked("+7 916 123")},
        NormaliseCase{"unknownRussianRange", "8 (000) 123-45-67", unchecked("8 (000) 123-45-67")},
        NormaliseCase{"noDigits", "-", unchecked("-")}),
    [](const auto& info) { return std::string(info.param.name); });

// With no international form to show, the written one is used, marked as not checked.
TEST(Phone, shownIsTheInternationalFormOrTheWrittenOneMarked) {
    EXPECT_EQ(checked("8 916 1234567", "+7 916 123-45-67", "+79161234567", "мобильный").shown(),
              "+7 916 123-45-67");
    EXPECT_EQ(unchecked("123-45-67").shown(), "123-45-67 (не проверен)");
}

// The number after "или" is joined by non-breaking spaces, which its written form keeps as U+00A0
// in the expectation below.
const QString kDescription = QStringLiteral(
    "<p>Звоните: 8 (916) 123-45-67 или +7&nbsp;495&nbsp;765-43-21.</p>"
    "<p>Резюме: <a href=\"mailto:hr@company.ru\">hr@company.ru</a>, Boss(собака)Company.RU</p>");

TEST(ContactFinder, descriptionAddsOnlyWhatTheCardDidNotGive) {
    const QStringList card = {"+7 (916) 123-45-67", "8 916 123 45 67", "-", "", "нет",
                              "123-45-67",          " 123-45-67"};
    ContactFinder finder;
    const VacancyContacts contacts = finder.find(card, "HR@Company.ru", kDescription, true);
    EXPECT_EQ(contacts.phones,
              (QList<Phone>{checked("+7 (916) 123-45-67", "+7 916 123-45-67", "+79161234567", "мобильный"),
                            unchecked("123-45-67"),
                            Phone{"+7\u00A0495\u00A0765-43-21", "+7 495 765-43-21", "+74957654321",
                                  "городской", PhoneSource::Description}}));
    EXPECT_EQ(contacts.descriptionEmails, QStringList{"Boss@company.ru"});
}

// The last argument switches the description off: it holds a second phone and two addresses, and
// none of them may appear.
TEST(ContactFinder, withoutTheDescriptionOnlyTheCard) {
    ContactFinder finder;
    const VacancyContacts contacts = finder.find({"8 916 123 45 67"}, "", kDescription, false);
    EXPECT_EQ(testlib::Numbers(contacts.phones), QStringList{"+79161234567"});
    EXPECT_TRUE(contacts.descriptionEmails.isEmpty());
}

// The card's field is split into its addresses before comparing; taken as one string it would
// match neither boss nor hr.
TEST(ContactFinder, cardWithSeveralAddressesLeavesOutEachOfThem) {
    ContactFinder finder;
    const VacancyContacts contacts = finder.find({}, "boss@company.ru; HR@company.ru",
                                                 "hr@company.ru, boss@company.ru, job@company.ru", true);
    EXPECT_EQ(contacts.descriptionEmails, QStringList{"job@company.ru"});
}

// The tag becomes a line break, the number is read across it, and the written form shows a space
// in its place.
TEST(ContactFinder, phoneOnlyInTheDescription) {
    ContactFinder finder;
    const VacancyContacts contacts = finder.find({}, "", "<p>Тел.: 8 916<br>123-45-67</p>", true);
    EXPECT_EQ(contacts.phones, (QList<Phone>{Phone{"8 916 123-45-67", "+7 916 123-45-67", "+79161234567",
                                                   "мобильный", PhoneSource::Description}}));
}

// Holds what an encoder may stumble over: quotes, a backslash, a line break, a tab, empty members
// and both sources. The first two are also compared as literal text below, so changing them
// changes that test.
const QList<Phone> kStored = {
    Phone{"+7 (916) 123-45-67", "+7 916 123-45-67", "+79161234567", "мобильный", PhoneSource::Card},
    Phone{"тел. \"главный\" \\ 1", {}, {}, {}, PhoneSource::Card},
    Phone{"8 495\n765 43 21\t", "+7 495 765-43-21", "+74957654321", "городской", PhoneSource::Description},
};

TEST(EncodePhones, roundTripsEveryCharacter) {
    EXPECT_EQ(DecodePhones(EncodePhones(kStored)), kStored);
    EXPECT_EQ(EncodePhones({}), "[]");
    EXPECT_TRUE(DecodePhones(EncodePhones({})).isEmpty());
}

// Compares the text itself, which a round trip cannot do: the order of members, no blanks between
// them, Cyrillic left unescaped, and empty strings written out instead of being skipped.
TEST(EncodePhones, compactObjectsInAFixedOrder) {
    EXPECT_EQ(
        EncodePhones({kStored[0], kStored[1]}),
        "[{\"written\":\"+7 (916) 123-45-67\",\"international\":\"+7 916 123-45-67\","
        "\"e164\":\"+79161234567\",\"type\":\"мобильный\",\"source\":\"card\"},"
        "{\"written\":\"тел. \\\"главный\\\" \\\\ 1\",\"international\":\"\",\"e164\":\"\",\"type\":\"\","
        "\"source\":\"card\"}]");
}

// Besides broken text this covers valid JSON of the wrong shape: an object where an array is due,
// and an array whose items are not objects.
TEST(DecodePhones, emptyOrMalformedTextGivesNone) {
    for (const QString& text : {QString(), QString("нет"), QString("[{\"e164\":\"+7"),
                                QString("{\"e164\":\"1\"}"), QString("[1, \"a\", null]")})
        EXPECT_TRUE(DecodePhones(text).isEmpty()) << text.toStdString();
}

// The store reads the same text with SQLite's JSON functions.
TEST(EncodePhones, sqliteReadsEveryMember) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    // Declared before the statement and so destroyed after it: sqlite3_close refuses to close a
    // connection that still has a statement open.
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
    sqlite3_stmt* rawStatement = nullptr;
    // For an array the key is the item's index, so ordering by it returns the phones as they were
    // stored.
    ASSERT_EQ(
        sqlite3_prepare_v2(db.get(),
                           "SELECT json_extract(value, '$.written'), json_extract(value, '$.international'), "
                           "json_extract(value, '$.e164'), json_extract(value, '$.type'), "
                           "json_extract(value, '$.source') FROM json_each(?1) ORDER BY key",
                           -1, &rawStatement, nullptr),
        SQLITE_OK);
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(rawStatement,
                                                                               sqlite3_finalize);
    const QByteArray json = EncodePhones(kStored).toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes. Parameters count from 1, the
    // columns read below from 0.
    sqlite3_bind_text(statement.get(), 1, json.constData(), int(json.size()), SQLITE_TRANSIENT);
    // SQLite's pointer holds only until the next step, so the text is copied into a QString at
    // once.
    const auto column = [&](int i) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), i)));
    };
    QList<Phone> read;
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        read.append(Phone{column(0), column(1), column(2), column(3),
                          column(4) == "description" ? PhoneSource::Description : PhoneSource::Card});
    EXPECT_EQ(read, kStored);
}

} // namespace
