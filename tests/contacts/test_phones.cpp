// Phones found in a description's text, checked against the phone library's
// matcher run over the whole text: the cheap scan in front of it must not
// lose a number the library would find.
#include "contacts/description.h"
#include "contacts/finder.h"
#include "contacts/requisites.h"
#include "contacts/stretches.h"
#include "tests/contacts/library.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <phonenumbers/phonenumber.pb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>

using namespace contacts;

namespace {

// A phone without its source, which ExpectFound fills in as the description.
struct Expected {
    QString written;
    QString international;
    QString e164;
    QString type;
};

// The two optional lists name the only differences allowed between the finder and the library:
// numbers the finder alone reads, and numbers the library alone reads.
struct FindCase {
    const char* name;
    QString text;
    QList<Expected> expected;
    // Numbers read across a line break, which the library finds on neither line.
    QStringList joined = {};
    // Registration numbers the library takes for phones.
    QStringList registration = {};
};

void ExpectFound(const FindCase& c, const QString& text) {
    QList<Phone> expected;
    for (const Expected& e : c.expected)
        expected.append(Phone{e.written, e.international, e.e164, e.type, PhoneSource::Description});
    ContactFinder finder;
    const QList<Phone> found = finder.phones(text);
    EXPECT_EQ(found, expected);
    QStringList matcherFinds = testlib::Numbers(found);
    for (const QString& number : c.joined)
        matcherFinds.removeOne(number);
    QStringList libraryFinds = testlib::MatcherNumbers(text);
    // Each removal is itself checked, so a registration number the library does not take for a
    // phone fails the case instead of sitting there unnoticed.
    for (const QString& number : c.registration)
        EXPECT_TRUE(libraryFinds.removeOne(number)) << number.toStdString();
    EXPECT_EQ(libraryFinds, matcherFinds);
    EXPECT_EQ(finder.phones(text), expected) << "asked again, from the kept answers";
}

class FindPhonesTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindPhonesTest, findsWhatTheLibraryFindsInTheWholeText) {
    ExpectFound(GetParam(), GetParam().text);
}

// The same for descriptions as the board gives them, read as text first.
class FindPhonesInHtmlTest : public testing::TestWithParam<FindCase> {};

// The library gets the converted text too, not the HTML, so both sides read the same characters.
TEST_P(FindPhonesInHtmlTest, findsWhatTheLibraryFindsInTheDescriptionsText) {
    ExpectFound(GetParam(), DescriptionText(GetParam().text));
}

const QString kCity = QStringLiteral("городской");
const QString kMobile = QStringLiteral("мобильный");

// A number may run over one line break, not over two, and only if neither line holds it alone: in
// "8\n916 123 45 67" the second line is already a number, so the 8 stays out of the written form.
// A repeated number keeps its first spelling. The digits 7751774931 are dropped after ИНН and
// found after WhatsApp, because only the label tells the two apart.
INSTANTIATE_TEST_SUITE_P(
    Texts, FindPhonesTest,
    testing::Values(
        FindCase{"cityWithCountryCode",
                 "Звоните: +7 (495) 123-45-67, Анна",
                 {{"+7 (495) 123-45-67", "+7 495 123-45-67", "+74951234567", kCity}}},
        FindCase{"mobileWithTrunkPrefix",
                 "тел. 8 916 123 45 67 (с 9 до 18)",
                 {{"8 916 123 45 67", "+7 916 123-45-67", "+79161234567", kMobile}}},
        FindCase{"tollFree",
                 "Горячая линия 8-800-555-35-35.",
                 {{"8-800-555-35-35", "+7 800 555-35-35", "+78005553535", "бесплатный"}}},
        FindCase{"digitsOnly",
                 "WhatsApp 89161234567",
                 {{"89161234567", "+7 916 123-45-67", "+79161234567", kMobile}}},
        FindCase{"gluedToAbbreviation",
                 "т.+79161234567",
                 {{"+79161234567", "+7 916 123-45-67", "+79161234567", kMobile}}},
        FindCase{"gluedExtension",
                 "+7(916)1234567доб.123",
                 {{"+7(916)1234567доб.123", "+7 916 123-45-67 доб. 123", "+79161234567", kMobile}}},
        FindCase{"extensionAfterBlank",
                 "Офис +7 495 123-45-67 доб. 12, отдел кадров",
                 {{"+7 495 123-45-67 доб. 12", "+7 495 123-45-67 доб. 12", "+74951234567", kCity}}},
        FindCase{"nonBreakingSpaces",
                 "тел.\u00A0+7\u00A0916\u00A0123\u00A045\u00A067",
                 {{"+7\u00A0916\u00A0123\u00A045\u00A067", "+7 916 123-45-67", "+79161234567", kMobile}}},
        FindCase{"areaCodeInBrackets",
                 "(495) 123-45-67 — приёмная",
                 {{"(495) 123-45-67", "+7 495 123-45-67", "+74951234567", kCity}}},
        FindCase{"wrappedLine",
                 "Телефон: +7 916\n123-45-67, звоните",
                 {{"+7 916 123-45-67", "+7 916 123-45-67", "+79161234567", kMobile}},
                 {"+79161234567"}},
        FindCase{"wrappedWindowsLine",
                 "Звонить 8 (495)\r\n123-45-67",
                 {{"8 (495) 123-45-67", "+7 495 123-45-67", "+74951234567", kCity}},
                 {"+74951234567"}},
        FindCase{"lineAloneHoldsANumber",
                 "8\n916 123 45 67",
                 {{"916 123 45 67", "+7 916 123-45-67", "+79161234567", kMobile}}},
        FindCase{"numberAfterAShortLine",
                 "Офис 12\n8 916 123 45 67",
                 {{"8 916 123 45 67", "+7 916 123-45-67", "+79161234567", kMobile}}},
        FindCase{"paragraphBetweenGroups", "+7 916\n\n123-45-67", {}},
        FindCase{"twoLineBreaks", "8 916\n123\n45 67", {}},
        FindCase{"cityNumberWithoutCode", "Справки по тел. 123-45-67", {}},
        FindCase{
            "numbersThatAreNotPhones",
            "от 80 000 до 120 000 руб., с 01.02.2024 по 15.03.2024, вакансия № 48123456, ИНН 7707083893, "
            "ОГРН 1027700132195, оклад 120000-150000, 2024-01-15 12:30",
            {}},
        FindCase{"registrationNumbers",
                 "ООО «Ромашка», ИНН 7751774931, ОГРН 1037701126077; ИНН/КПП: 8666452269/866601001, "
                 "инн\u00A07767727944. Тел. 8 916 123 45 67",
                 {{"8 916 123 45 67", "+7 916 123-45-67", "+79161234567", kMobile}},
                 {},
                 {"+77751774931", "+78666452269", "+77767727944"}},
        FindCase{"sameDigitsWithoutALabel",
                 "WhatsApp 7751774931",
                 {{"7751774931", "+7 775 177 4931", "+77751774931", kMobile}}},
        FindCase{"latinLettersAround", "код abc89161234567 и 89161234568abc", {}},
        FindCase{"sameNumberTwice",
                 "+7 916 123-45-67 или 8 (916) 123-45-67, а также 8 495 765 43 21",
                 {{"+7 916 123-45-67", "+7 916 123-45-67", "+79161234567", kMobile},
                  {"8 495 765 43 21", "+7 495 765-43-21", "+74957654321", kCity}}},
        FindCase{"abroad",
                 "Минск: +375 29 123-45-67, Лондон: +44 20 7946 0958",
                 {{"+375 29 123-45-67", "+375 29 123-45-67", "+375291234567", kMobile},
                  {"+44 20 7946 0958", "+44 20 7946 0958", "+442079460958", kCity}}},
        FindCase{"shortestValidNumber", "Вена +43 1110", {{"+43 1110", "+43 1 110", "+431110", kCity}}},
        FindCase{
            "dialledAbroadWithoutPlus", "810 43 1110", {{"810 43 1110", "+43 1 110", "+431110", kCity}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Tags decide what may be joined: one break tag gives one line break, and the number is read
// across it, while the end of a paragraph and the start of the next give two, which keeps their
// digits apart. An inline tag leaves nothing behind, so a number half in bold stays whole.
INSTANTIATE_TEST_SUITE_P(
    Html, FindPhonesInHtmlTest,
    testing::Values(
        FindCase{
            "entitiesAndTags",
            "<p><strong>Тел.:</strong>&nbsp;<b>+7&nbsp;(495)&nbsp;123-45-67</b>, e-mail: hr@company.ru</p>",
            {{"+7\u00A0(495)\u00A0123-45-67", "+7 495 123-45-67", "+74951234567", kCity}}},
        FindCase{"plusAsReference",
                 "<p>Звоните &#43;7 916 123 45 67</p>",
                 {{"+7 916 123 45 67", "+7 916 123-45-67", "+79161234567", kMobile}}},
        FindCase{"wrappedByBr",
                 "<p>Телефон: 8 916<br>123-45-67</p>",
                 {{"8 916 123-45-67", "+7 916 123-45-67", "+79161234567", kMobile}},
                 {"+79161234567"}},
        FindCase{"paragraphsApart", "<p>Офис 8 916</p><p>123-45-67</p>", {}},
        FindCase{"listOfPhones",
                 "<ul><li>8 (495) 765-43-21 — приёмная</li><li>8-800-555-35-35 — бесплатно</li></ul>",
                 {{"8 (495) 765-43-21", "+7 495 765-43-21", "+74957654321", kCity},
                  {"8-800-555-35-35", "+7 800 555-35-35", "+78005553535", "бесплатный"}}},
        FindCase{"tagInsideTheNumber",
                 "тел. <b>8 916</b> 123 45 67",
                 {{"8 916 123 45 67", "+7 916 123-45-67", "+79161234567", kMobile}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Between the label and the number only blanks, line breaks and marks such as a colon, a dash or №
// may stand; another word ends the label's reach, as in "ИНН организации". A label counts in any
// letter case but not inside a longer word: ДИНН and ИННА are refused.
TEST(AfterRegistrationLabel, onlyRightAfterTheLabelAsAWordOfItsOwn) {
    struct Case {
        QString before;
        bool label;
    };
    const QList<Case> cases = {
        {"ИНН ", true},
        {"инн: ", true},
        {"ИНН № ", true},
        {"ИНН\u00A0", true},
        {"ИНН — ", true},
        {"ИНН/КПП ", true},
        {"ОГРНИП ", true},
        {"р/с ", true},
        {"Р/сч. ", true},
        {"реквизиты: БИК ", true},
        {"(ИНН ", true},
        {"", false},
        {"тел. ", false},
        {"ДИНН ", false},
        {"ИННА ", false},
        {"тел/факс ", false},
        {"ИНН 7707083893, тел. ", false},
        {"ИНН организации ", false},
        {"ИНН:   \n  ", true},
    };
    for (const Case& c : cases) {
        // The position passed is where the number begins, just past the text before it. An empty
        // text before it therefore asks about position 0, with nothing to look back at.
        const QString text = c.before + QStringLiteral("7751774931");
        EXPECT_EQ(AfterRegistrationLabel(text, c.before.size()), c.label) << c.before.toStdString();
    }
}

// The scan keeps a stretch only from 6 digits with a plus and 9 without: no
// number the library accepts is shorter, in any country.
TEST(PhoneStretches, noValidNumberHasFewerThanSixDigits) {
    using namespace i18n::phonenumbers;
    // Tries every number of up to five digits, calling code included, and expects the library to
    // refuse each. If new phone metadata makes one valid, the scan's lower bound of six digits no
    // longer holds.
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    // Sets, because regions share calling codes and each code needs trying only once. Codes that
    // belong to no region come from a separate call and are added below.
    std::set<std::string> regions;
    util.GetSupportedRegions(&regions);
    std::set<int> codes;
    for (const std::string& region : regions)
        codes.insert(util.GetCountryCodeForRegion(region));
    std::set<int> networks;
    util.GetSupportedGlobalNetworkCallingCodes(&networks);
    codes.insert(networks.begin(), networks.end());
    // With few or no codes the loops would pass without having tried much.
    ASSERT_GT(codes.size(), 200u);
    int checked = 0;
    for (const int code : codes) {
        const int codeDigits = int(std::to_string(code).size());
        std::uint64_t count = 1;
        // The code takes its share of the five digits: after 7 up to four more follow, after 43
        // three, after 375 two.
        for (int length = 1; codeDigits + length <= 5; ++length) {
            count *= 10;
            // Runs through all values of the given length, so for length 3 from 000 to 999.
            for (std::uint64_t value = 0; value < count; ++value) {
                // As the library parses "+<code><digits>": leading zeros kept apart.
                std::string digits = std::to_string(value);
                // Puts back the zeros that a number loses in conversion: value 7 at length 3
                // becomes "007".
                digits.insert(0, std::size_t(length) - digits.size(), '0');
                const std::size_t zeros = digits.find_first_not_of('0');
                // Nothing but zeros: there is no significant digit to build a number from.
                if (zeros == std::string::npos)
                    continue;
                PhoneNumber number;
                number.set_country_code(code);
                number.set_national_number(value);
                // The national number is an integer, so 007 and 7 would be the same without these
                // fields. One leading zero is what the flag alone stands for, and the count is set
                // only from two on, as for 007.
                if (zeros > 0) {
                    number.set_italian_leading_zero(true);
                    if (zeros > 1)
                        number.set_number_of_leading_zeros(int(zeros));
                }
                ++checked;
                EXPECT_FALSE(util.IsValidNumber(number)) << "+" << code << " " << digits;
            }
        }
    }
    // Guards against loops that skip too much. A one-digit code gives 9 + 99 + 999 + 9999 = 11 106
    // numbers, a two-digit one 1107 and a three-digit one 108.
    EXPECT_GT(checked, 80000);
}

TEST(PhoneStretches, shortestNumbersTheLibraryFindsAreKept) {
    // Six digits with a plus (Austria, a German pager, an Iranian single
    // number), nine without (Russia's prefix for calls abroad).
    for (const QString& text : {QString("+43 1110"), QString("+49 1640"), QString("+98 9601"),
                                QString("810 43 1110"), QString("8 10 43 1110")}) {
        SCOPED_TRACE(text.toStdString());
        // Makes sure first that the library does find a number here; otherwise the text would say
        // nothing about the bound. The scan must then keep the whole text as a single stretch.
        ASSERT_EQ(testlib::MatcherNumbers(text).size(), 1);
        EXPECT_EQ(PhoneStretches(text), (QList<Stretch>{{0, text.size()}}));
    }
}

// A small deterministic generator, so a failure shows the same text again.
class Random {
public:
    // The same seed gives the same sequence, so adding or removing one draw changes all the texts
    // after it.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // Returns a value from 0 to bound - 1; bound must not be zero. The state wraps around at 64
    // bits, which is well defined for unsigned numbers. The upper 31 bits are used because the low
    // bits of such a generator repeat after short periods.
    std::uint32_t next(std::uint32_t bound) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return std::uint32_t(state_ >> 33) % bound;
    }
    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& items) {
        return items[next(N)];
    }

private:
    std::uint64_t state_;
};

// The counterpart of the test above: with six to eight digits and no plus, neither the library nor
// the scan may find anything, so the bound of nine loses no number.
TEST(PhoneStretches, shorterDigitRunsWithoutPlusAreNeverNumbers) {
    // Russian numbers have ten digits; "810" and a number abroad at least nine.
    constexpr std::array<const char*, 7> kStarts = {"", "8", "7", "810", "8 10 ", "(8", "8-0"};
    constexpr std::array<const char*, 5> kSeparators = {"", " ", "-", ") ", "."};
    Random random(7);
    for (int i = 0; i < 3000; ++i) {
        std::string text = random.pick(kStarts);
        // Digits in the start count towards the length: "8 10 " already holds three, so a length
        // of 7 adds four more.
        int digits =
            int(std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }));
        const int length = 6 + int(random.next(3));
        while (digits < length) {
            text += char('0' + random.next(10));
            ++digits;
            // A separator goes in only while more digits follow, so the text does not end in one.
            if (digits < length && random.next(3) == 0)
                text += random.pick(kSeparators);
        }
        EXPECT_TRUE(testlib::MatcherNumbers(QString::fromStdString(text)).isEmpty()) << text;
        EXPECT_TRUE(PhoneStretches(QString::fromStdString(text)).isEmpty()) << text;
    }
}

// Texts made of realistic pieces joined in every way, some glued together:
// the finder finds at least what the library finds in the whole text but
// after a registration label, and nothing it would not find with one of the
// line breaks read as a space; a finder that has read other texts before
// finds the same.
TEST(FindPhones, agreesWithTheLibraryOnMixedTexts) {
    // Whole numbers, numbers broken over a line, near misses and loose signs are mixed, so that
    // joining them can make or spoil a number at their edges.
    constexpr std::array<const char*, 28> kPieces = {"+7 (495) 123-45-67",
                                                     "8 916 123 45 67",
                                                     "8-800-555-35-35",
                                                     "89161234567",
                                                     "+7(916)1234567доб.123",
                                                     "+7 916\n123-45-67",
                                                     "8 (495)\n765-43-21",
                                                     "+375 29 123-45-67",
                                                     "+43 1110",
                                                     "810 43 1110",
                                                     "123-45-67",
                                                     "от 80 000 до 120 000 руб.",
                                                     "01.02.2024",
                                                     "№ 48123456",
                                                     "ИНН 7707083893",
                                                     "ИНН 7751774931",
                                                     "2024-01-15 12:30",
                                                     "доб. 12",
                                                     "ext 5",
                                                     "abc",
                                                     "(с 9 до 18)",
                                                     "т.",
                                                     "50%",
                                                     "12",
                                                     "#",
                                                     "(",
                                                     "+",
                                                     "x"};
    // The empty joint is listed twice, which makes glued pieces twice as likely as any other
    // joint.
    constexpr std::array<const char*, 11> kJoints = {"",   "",    " ", ", ", "\n",    "\n\n",
                                                     ": ", " x ", "-", ";",  "\u00A0"};
    constexpr std::array<const char*, 6> kWords = {"Звоните",  "звонить по тел.", "обращаться",
                                                   "менеджер", "WhatsApp",        "Москва"};
    Random random(20261218);
    // Kept over all the texts: an answer kept for one part of a text serves
    // the same part of another one, wherever it stands there.
    ContactFinder shared;
    int numbers = 0;
    for (int i = 0; i < 1000; ++i) {
        QString text;
        // Three to ten pieces; about one in three is a plain word.
        const int pieces = 3 + int(random.next(8));
        for (int p = 0; p < pieces; ++p) {
            if (p > 0)
                text += QString::fromUtf8(random.pick(kJoints));
            text += QString::fromUtf8(random.next(3) == 0 ? random.pick(kWords) : random.pick(kPieces));
        }
        SCOPED_TRACE(text.toStdString());
        // A finder with nothing kept gives the answer for this text alone. The shared one must
        // give the same, or its kept answers depend on the texts read earlier.
        ContactFinder finder;
        const QList<Phone> phones = finder.phones(text);
        EXPECT_EQ(shared.phones(text), phones);
        const QStringList found = testlib::Numbers(phones);
        // The two lists bound the result: the unlabelled numbers must all be found, and a number
        // the library reads after a registration label may be found or not.
        const QStringList whole = testlib::MatcherNumbers(text);
        const QStringList unlabelled = testlib::MatcherNumbers(text, false);
        QStringList withASpace;
        // Replaces one line break at a time in a fresh copy, so the positions in text stay valid
        // and each reading joins just two lines. Of two breaks in a row one always remains, and
        // such a gap is not bridged.
        for (qsizetype at = text.indexOf(u'\n'); at >= 0; at = text.indexOf(u'\n', at + 1))
            withASpace += testlib::MatcherNumbers(QString(text).replace(at, 1, u' '));
        // Lower bound: nothing the library finds away from a label may be missed.
        for (const QString& number : unlabelled)
            EXPECT_TRUE(found.contains(number)) << number.toStdString() << " missed";
        // Upper bound: a number must come from the text as it stands or from one of the joined
        // readings.
        for (const QString& number : found)
            EXPECT_TRUE(whole.contains(number) || withASpace.contains(number))
                << number.toStdString() << " found where the library finds none";
        numbers += int(found.size());
    }
    // More than one number per text on average; with hardly any found, the checks above would pass
    // without testing much.
    EXPECT_GT(numbers, 1000);
}

} // namespace
