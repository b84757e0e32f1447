/*
 * Checks the small text helpers: splitting, the "null" word, typo distance, and numbers with their
 * Russian nouns. Splitting runs as a parameterised suite, one test for each SplitCase, while the
 * others loop over tables inside a test. The tables pair an input with the exact text or number
 * due, so a change of wording or of a noun's form has to be made here too.
 */
#include "lib/counted.h"
#include "lib/textutil.h"

#include <gtest/gtest.h>

using namespace lib;

namespace {

struct SplitCase {
    // Becomes the last part of the test's name in GoogleTest, so it must be unique in the list and
    // hold only letters and digits.
    const char* name;
    QString text;
    QString delimiter;
    QStringList expected;
};

class SplitToListTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitToListTest, appendsThePiecesAfterWhatTheListHolds) {
    const SplitCase& c = GetParam();
    // Starts with an item already in the list, so a SplitToList that cleared or replaced the list
    // would fail every case.
    QStringList list{"old"};
    SplitToList(c.text, c.delimiter, list);
    EXPECT_EQ(list, QStringList{"old"} + c.expected);
}

// Empty pieces are kept: "a;" gives "a" and "", and an empty text gives one empty piece. A
// delimiter counts only as a whole, so "a<>b<c>" splits once, at "<>", and the single brackets
// stay in "b<c>".
INSTANTIATE_TEST_SUITE_P(Cases, SplitToListTest,
                         testing::Values(SplitCase{"two", "a;b", ";", {"a", "b"}},
                                         SplitCase{"emptyBetween", "a;;b", ";", {"a", "", "b"}},
                                         SplitCase{"trailingDelimiter", "a;", ";", {"a", ""}},
                                         SplitCase{"delimiterOnly", ";", ";", {"", ""}},
                                         SplitCase{"emptyText", "", ";", {""}},
                                         SplitCase{"pairs", "x=1;y=2", ";", {"x=1", "y=2"}},
                                         SplitCase{"longDelimiterWhole", "a<>b<c>", "<>", {"a", "b<c>"}},
                                         SplitCase{"emptyDelimiterNeverMatches", "a;b", "", {"a;b"}},
                                         SplitCase{"letterCaseMatters", "aXbxc", "x", {"aXb", "c"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NullToEmpty, onlyTheExactLowerCaseWord) {
    EXPECT_EQ(NullToEmpty("null"), "");
    for (const QString& kept : {QString("NULL"), QString(" null"), QString("nullable"), QString("")})
        EXPECT_EQ(NullToEmpty(kept), kept);
}

// A typo's size: a letter inserted, left out or wrong, or two neighbours swapped, counts one.
TEST(EditDistance, oneForEachTypoASwapOfNeighboursIncluded) {
    // "--xslx" is 1 away from "--xlsx" because a swap counts once, where two replacements would
    // make 2. "abcd" to "badc" takes two separate swaps. From "bogus" to "rounds" three letters
    // are replaced and "d" is inserted, which makes 4.
    const struct {
        const char* a;
        const char* b;
        qsizetype distance;
    } cases[] = {{"", "", 0},
                 {"", "abc", 3},
                 {"--cards", "--cards", 0},
                 {"--cars", "--cards", 1},
                 {"--card", "--cards", 1},
                 {"--xslx", "--xlsx", 1},
                 {"--keywrod", "--keyword", 1},
                 {"касир", "кассир", 1},
                 {"ёлка", "елка", 1},
                 {"abcd", "badc", 2},
                 {"--bogus", "--rounds", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Decoded before comparing, so distance is counted in letters: "ё" against "е" is 1,
        // though both of their UTF-8 bytes differ.
        EXPECT_EQ(EditDistance(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.distance);
        EXPECT_EQ(EditDistance(QString::fromUtf8(c.b), QString::fromUtf8(c.a)), c.distance);
    }
}

} // namespace

namespace {

TEST(CountedText, groupsTheDigitsAndTakesTheNounsFormForTheNumber) {
    EXPECT_EQ(GroupedNumber(0), QStringLiteral("0"));
    EXPECT_EQ(GroupedNumber(975), QStringLiteral("975"));
    EXPECT_EQ(GroupedNumber(4120), QStringLiteral("4 120"));
    EXPECT_EQ(GroupedNumber(1234567), QStringLiteral("1 234 567"));
    EXPECT_EQ(GroupedNumber(-4120), QStringLiteral("-4 120"));
    // The last digit picks the form: 1 as in 21, 3 as in 943, otherwise the plural of 5. Numbers
    // ending in 11 or 12 are the exception, so 111 takes "вакансий" while 10021 takes "вакансия".
    const struct {
        qint64 n;
        const char* expected;
    } cases[] = {{0, "0 вакансий"},     {1, "1 вакансия"},        {3, "3 вакансии"},
                 {5, "5 вакансий"},     {11, "11 вакансий"},      {12, "12 вакансий"},
                 {21, "21 вакансия"},   {22, "22 вакансии"},      {111, "111 вакансий"},
                 {943, "943 вакансии"}, {4120, "4 120 вакансий"}, {10021, "10 021 вакансия"}};
    for (const auto& c : cases)
        EXPECT_EQ(VacanciesText(c.n), QString::fromUtf8(c.expected)) << c.n;
}

// The forms the program's sentences take besides "вакансия": after "на",
// "через" and "за" (the accusative), after "длиннее" and "больше" (the genitive).
TEST(CountedText, takesTheFormEachSentenceWants) {
    // CountedText takes the forms for 1, for 2 to 4 and for the rest, in that order. The genitive
    // has one plural, so its word is passed twice: 24 gives "24 попытки" but "24 байт".
    const struct {
        qint64 n;
        const char* attempts; // "страница не загружена за N попыток"
        const char* bytes;    // "Ответ длиннее N байт"
        const char* signs;    // "Текстов длиннее N знаков"
    } cases[] = {
        {1, "1 попытку", "1 байта", "1 знака"},
        {2, "2 попытки", "2 байт", "2 знаков"},
        {5, "5 попыток", "5 байт", "5 знаков"},
        {11, "11 попыток", "11 байт", "11 знаков"},
        {21, "21 попытку", "21 байта", "21 знака"},
        {24, "24 попытки", "24 байт", "24 знаков"},
        {32767, "32 767 попыток", "32 767 байт", "32 767 знаков"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountedText(c.n, "попытку", "попытки", "попыток"), QString::fromUtf8(c.attempts)) << c.n;
        EXPECT_EQ(CountedText(c.n, "байта", "байт", "байт"), QString::fromUtf8(c.bytes)) << c.n;
        EXPECT_EQ(CountedText(c.n, "знака", "знаков", "знаков"), QString::fromUtf8(c.signs)) << c.n;
    }
    // Whole seconds follow the same rule as counts, so 21 gives "21 секунду" and 0 gives "0
    // секунд". A fraction takes "секунды" whatever its digits, as 1.5 and 0.03 show, and keeps a
    // decimal point.
    const struct {
        double seconds;
        const char* expected; // "Включаем паузу на N секунд"
    } spans[] = {{1, "1 секунду"},     {2, "2 секунды"},       {4, "4 секунды"},     {5, "5 секунд"},
                 {11, "11 секунд"},    {15, "15 секунд"},      {21, "21 секунду"},   {60, "60 секунд"},
                 {0.5, "0.5 секунды"}, {0.03, "0.03 секунды"}, {1.5, "1.5 секунды"}, {0, "0 секунд"}};
    for (const auto& c : spans)
        EXPECT_EQ(SecondsSpanText(c.seconds), QString::fromUtf8(c.expected)) << c.seconds;
}

} // namespace
