/*
 * Checks how lib::json parses text and what can be read from the result. A Document is parsed from
 * bytes or a QString, its root gives Value and Array objects, and these are read as text, as an
 * integer or by kind. Tables of single readings run through one parameterised test; separate tests
 * cover kinds, arrays, moved documents, control characters and very deep nesting. Failures raise
 * nothing here: malformed input, absent members and indexes out of range all give a value whose
 * exists() is false.
 */
#include "lib/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>

using namespace lib;

namespace {

// The bounds at which integer() stops when a number does not fit into 64 signed bits.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// One reading: the value at path (the root when there is none) of a parsed text.
struct ReadCase {
    const char* name;
    QByteArray json;
    // A dotted path goes down through nested objects. The view owns no characters, so it has to
    // point at something that outlives the tests, as the string literals in the tables do.
    std::optional<std::string_view> path;
    // False for a failed parse and for an absent member; the cases then expect empty text and
    // zero.
    bool exists;
    QString text;
    // Zero also stands for values without a whole-number reading, such as objects or words, so it
    // does not by itself tell that a number was found.
    qint64 integer;
};

class JsonReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(JsonReadTest, readsTextAndInteger) {
    const ReadCase& c = GetParam();
    const lib::json::Document document = lib::json::Document::parse(c.json);
    const lib::json::Value value = c.path ? document.root().member(*c.path) : document.root();
    EXPECT_EQ(value.exists(), c.exists);
    EXPECT_EQ(value.text(), c.text);
    EXPECT_EQ(value.integer(), c.integer);
}

// Input that starts like JSON but breaks off or goes wrong gives no root, as with "tru" or a lone
// minus. Input such as "<html>" or "var LIST" does not start like JSON and becomes a plain text
// root, kept whole with its leading blanks. Form feed and backspace are skipped as blanks before a
// value, although the JSON standard does not count them as such. A byte order mark is no blank, so
// the braces after it are not parsed and the root is plain text.
const ReadCase kParseCases[] = {
    {"trailingContentIgnored", R"({"a":1} {"a":2} garbage)", "a", true, "1", 1},
    {"leadingBlanksWithFormFeedAndBackspace", "\f\b \t\r\n{\"a\":\"x\"}", "a", true, "x", 0},
    {"cutShortObject", R"({"a":1,)", std::nullopt, false, "", 0},
    {"malformedObject", R"({"a" 1})", std::nullopt, false, "", 0},
    {"cutShortString", R"("abc)", std::nullopt, false, "", 0},
    {"malformedLiteral", "tru", std::nullopt, false, "", 0},
    {"loneMinus", "-", std::nullopt, false, "", 0},
    {"plainTextRoot", "<html>12</html>", std::nullopt, true, "<html>12</html>", 0},
    {"plainTextKeepsLeadingBlanks", " \r\nvar LIST = [];", std::nullopt, true, " \r\nvar LIST = [];", 0},
    {"plainTextFindsNothing", "<html>", "html", false, "", 0},
    {"byteOrderMarkIsNotABlank", "\xEF\xBB\xBF{}", std::nullopt, true, QChar(0xFEFF) + QString("{}"), 0},
    {"emptyTextIsPlain", "", std::nullopt, true, "", 0},
    {"blanksOnlyArePlain", " \t", std::nullopt, true, " \t", 0},
    {"scalarRoot", " 42 ", std::nullopt, true, "42", 42},
};

// A path passes through objects only: a string, an array or a null on the way ends the search with
// nothing found. A member that is null does exist and reads as the word null. Names are compared
// after their escapes are decoded, with letter case respected, and the first of two equal names
// wins.
const ReadCase kMemberCases[] = {
    {"nullIsFound", R"({"a":null})", "a", true, "null", 0},
    {"absentName", R"({"a":1})", "b", false, "", 0},
    {"exactLetterCase", R"({"Name":1})", "name", false, "", 0},
    {"dottedPath", R"({"a":{"b":{"c":"deep"}}})", "a.b.c", true, "deep", 0},
    {"dottedPathThroughString", R"({"a":"text"})", "a.b", false, "", 0},
    {"dottedPathThroughArray", R"({"a":[{"b":1}]})", "a.b", false, "", 0},
    {"dottedPathThroughNull", R"({"a":null})", "a.b", false, "", 0},
    {"memberOfArrayRoot", R"([{"a":1}])", "a", false, "", 0},
    {"firstOfDuplicateNames", R"({"a":1,"a":2})", "a", true, "1", 1},
    {"nameWithEscapes", R"({"a\u0062":"ab"})", "ab", true, "ab", 0},
};

// Whole numbers up to the unsigned 64-bit maximum keep all their digits as text, while the integer
// is clamped: 18446744073709551615 reads as kMax. Larger ones and fractions are written with at
// most 15 significant digits, so 0.30000000000000004 becomes 0.3. Fractions round to the nearest
// integer and exact halves to the even neighbour: 2.5 gives 2, 3.5 gives 4, but 2.51 gives 3.
const ReadCase kNumberCases[] = {
    {"int64Max", "9223372036854775807", std::nullopt, true, "9223372036854775807", kMax},
    {"int64Min", "-9223372036854775808", std::nullopt, true, "-9223372036854775808", kMin},
    {"negative", "-12", std::nullopt, true, "-12", -12},
    {"uint64ClampsInteger", "18446744073709551615", std::nullopt, true, "18446744073709551615", kMax},
    {"beyondUint64", "123456789012345678901", std::nullopt, true, "1.23456789012346e+20", kMax},
    {"beyondInt64Min", "-99999999999999999999", std::nullopt, true, "-1e+20", kMin},
    {"fifteenSignificantDigits", "0.30000000000000004", std::nullopt, true, "0.3", 0},
    {"fractionRounded", "123456789.123456789", std::nullopt, true, "123456789.123457", 123456789},
    {"simpleFraction", "1.5", std::nullopt, true, "1.5", 2},
    {"exponent", "1e20", std::nullopt, true, "1e+20", kMax},
    {"exponentOfWhole", "1E2", std::nullopt, true, "100", 100},
    {"smallExponent", "1.5e-7", std::nullopt, true, "1.5e-07", 0},
    {"wholeWithFraction", "2.0", std::nullopt, true, "2", 2},
    {"halfToEvenDown", "2.5", std::nullopt, true, "2.5", 2},
    {"halfToEvenUp", "3.5", std::nullopt, true, "3.5", 4},
    {"negativeHalfToEven", "-2.5", std::nullopt, true, "-2.5", -2},
    {"negativeHalfToEvenAway", "-3.5", std::nullopt, true, "-3.5", -4},
    {"halfOfZero", "0.5", std::nullopt, true, "0.5", 0},
    {"aboveHalf", "2.51", std::nullopt, true, "2.51", 3},
    {"negativeAboveHalf", "-2.51", std::nullopt, true, "-2.51", -3},
    {"true", "true", std::nullopt, true, "true", 1},
    {"false", "false", std::nullopt, true, "false", 0},
    {"null", "null", std::nullopt, true, "null", 0},
};

const ReadCase kStringCases[] = {
    {"stringInteger", R"("12")", std::nullopt, true, "12", 12},
    {"stringNegativeInteger", R"("-12")", std::nullopt, true, "-12", -12},
    {"stringWithLetters", R"("12a")", std::nullopt, true, "12a", 0},
    {"stringWithBlank", R"(" 12")", std::nullopt, true, " 12", 0},
    {"stringWithPlus", R"("+12")", std::nullopt, true, "+12", 0},
    {"stringFraction", R"("1.5")", std::nullopt, true, "1.5", 0},
    {"stringBeyondInt64", R"("9223372036854775808")", std::nullopt, true, "9223372036854775808", 0},
    {"emptyString", R"("")", std::nullopt, true, "", 0},
    {"escapesDecoded", R"("q\"b\\s\/n\n\u0416\ud83d\ude00")", std::nullopt, true,
     QStringLiteral("q\"b\\s/n\nЖ😀"), 0},
    {"rawUtf8", "\"Личные качества:\"", std::nullopt, true, QStringLiteral("Личные качества:"), 0},
};

const ReadCase kCompactCases[] = {
    {"objectCompact",
     "{ \"a\" : [ 1 , 2.50 , -3 , null , true , false , { } , [ ] ] , \"b\" : { \"c\" : \"/\" } }",
     std::nullopt, true, R"({"a":[1,2.5,-3,null,true,false,{},[]],"b":{"c":"/"}})", 0},
    {"nestedCyrillicText", R"({"d":["Ёж \"q\"\n\t\u0001 \u0416"]})", "d", true,
     QStringLiteral(R"(["Ёж \"q\"\n\t\u0001 Ж"])"), 0},
    {"fractionsInsideAtFifteenDigits", "[0.30000000000000004,1e20,18446744073709551615]", std::nullopt, true,
     "[0.3,1e+20,18446744073709551615]", 0},
    {"objectIntegerIsZero", R"({"a":1})", std::nullopt, true, R"({"a":1})", 0},
};

// Shared by all five tables. The prefix given at each instantiation keeps them apart, so a case
// name need only be unique within its own table.
const auto caseName = [](const testing::TestParamInfo<ReadCase>& info) {
    return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(Parse, JsonReadTest, testing::ValuesIn(kParseCases), caseName);
INSTANTIATE_TEST_SUITE_P(Member, JsonReadTest, testing::ValuesIn(kMemberCases), caseName);
INSTANTIATE_TEST_SUITE_P(Number, JsonReadTest, testing::ValuesIn(kNumberCases), caseName);
INSTANTIATE_TEST_SUITE_P(String, JsonReadTest, testing::ValuesIn(kStringCases), caseName);
INSTANTIATE_TEST_SUITE_P(Compact, JsonReadTest, testing::ValuesIn(kCompactCases), caseName);

TEST(JsonValue, kindsOfValues) {
    const lib::json::Document document =
        lib::json::Document::parse(QByteArray(R"({"n":null,"o":{},"a":[]})"));
    const lib::json::Value root = document.root();
    EXPECT_TRUE(root.isObject());
    EXPECT_TRUE(root.member("n").isNull());
    EXPECT_TRUE(root.has("n"));
    EXPECT_TRUE(root.member("o").isObject());
    EXPECT_TRUE(root.member("a").isArray());
    // An absent member is not null either, which lets callers tell {"n":null} from a missing name.
    EXPECT_FALSE(root.member("x").isNull());
    EXPECT_FALSE(root.member("x").exists());

    const lib::json::Document plain = lib::json::Document::parse(QByteArray("plain"));
    // A plain text root exists but is of none of these kinds, and a document that was never parsed
    // has no root value at all.
    EXPECT_FALSE(plain.root().isNull() || plain.root().isObject() || plain.root().isArray());
    EXPECT_FALSE(lib::json::Document().root().exists());
}

TEST(JsonValue, stringHoldingZeroCharacter) {
    const lib::json::Document document = lib::json::Document::parse(QByteArray(R"(["a\u0000b"])"));
    // The length is given because the literal holds a zero character; without it the view would
    // end after the first letter.
    EXPECT_EQ(document.root().array().at(0).text(), QStringView(u"a\0b", 3).toString());
}

TEST(JsonArray, sizeElementsAndIndexesPastTheEnd) {
    const lib::json::Document document =
        lib::json::Document::parse(QByteArray(R"({"v":[10,"x",null],"o":{"v":1}})"));
    const lib::json::Array array = document.root().array("v");
    // Stops the test here if the array was not found, since the element checks below would then
    // only repeat that failure.
    ASSERT_TRUE(array.exists());
    EXPECT_EQ(array.size(), 3);
    EXPECT_EQ(array.at(0).integer(), 10);
    EXPECT_EQ(array.at(1).text(), "x");
    EXPECT_TRUE(array.at(2).isNull());
    EXPECT_FALSE(array.at(3).exists());
    EXPECT_FALSE(array.at(-1).exists());

    // A missing name, an object, and a number reached by a dotted path: each gives an empty array
    // that can still be asked for its size and elements.
    for (const char* path : {"missing", "o", "o.v"}) {
        SCOPED_TRACE(path);
        const lib::json::Array none = document.root().array(path);
        EXPECT_FALSE(none.exists());
        EXPECT_EQ(none.size(), 0);
        EXPECT_FALSE(none.at(0).exists());
    }
}

TEST(JsonDocument, valuesStayValidWhenTheDocumentMoves) {
    lib::json::Document document = lib::json::Document::parse(QByteArray(R"({"a":"text"})"));
    // Taken before the move and read after it, so the data a value refers to must not depend on
    // the address of the Document object.
    const lib::json::Value value = document.root().member("a");
    const lib::json::Document moved = std::move(document);
    EXPECT_EQ(value.text(), "text");
    EXPECT_EQ(moved.root().text("a"), "text");
}

// Both the member name and its value are Cyrillic, so the name passed as a narrow literal has to
// match the UTF-8 bytes of the parsed text.
TEST(JsonDocument, parsesTextAsUtf8) {
    const lib::json::Document document =
        lib::json::Document::parseText(QStringLiteral(R"({"город":"Москва"})"));
    EXPECT_EQ(document.root().text("город"), QStringLiteral("Москва"));
}

// Control characters are checked one way wherever they stand, inside a
// 16-byte block of a vectorised scan or outside one.
TEST(JsonDocument, rawControlCharacterInAStringIsMalformedAtEveryOffset) {
    for (int c = 0x01; c < 0x20; ++c) {
        // The opening {"a":" takes six bytes, so the character lands at positions 6 to 45 of the
        // input, which covers every position within a 16-byte block.
        for (qsizetype offset = 0; offset < 40; ++offset) {
            SCOPED_TRACE(testing::Message() << "character " << c << " after " << offset);
            const QByteArray padding(offset, 'x');
            EXPECT_FALSE(lib::json::Document::parse("{\"a\":\"" + padding + char(c) + "\"}").root().exists());
            // The same character after the closing brace is trailing content and must not spoil
            // the parse.
            EXPECT_TRUE(
                lib::json::Document::parse("{\"a\":\"" + padding + "\"}" + char(c)).root().isObject());
        }
    }
}

TEST(JsonValue, compactTextEscapesEveryControlCharacterAtEveryOffset) {
    for (int c = 0x00; c < 0x20; ++c) {
        for (qsizetype offset = 0; offset < 40; ++offset) {
            SCOPED_TRACE(testing::Message() << "character " << c << " after " << offset);
            const QByteArray escaped = QByteArray(offset, 'x') + QByteArray("\\u00") +
                                       QByteArray::number(c, 16).rightJustified(2, '0');
            const lib::json::Document document = lib::json::Document::parse("[\"" + escaped + "\"]");
            const QString text = document.root().text();
            // The text of the array is JSON, so no raw control character may appear in it,
            // whichever form of escape is used.
            EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](QChar t) { return t.unicode() < 0x20; }));
            // Parsing the output again proves that the escapes stand for the same characters and
            // not merely that the raw ones are gone.
            const lib::json::Document again = lib::json::Document::parse(text.toUtf8());
            EXPECT_EQ(again.root().array().at(0).text(), document.root().array().at(0).text());
        }
    }
}

// Parsing, writing the text and freeing the tree must all manage without one stack frame per
// level, or a million levels would overflow the stack.
TEST(JsonDocument, millionNestingLevelsDoNotExhaustTheStack) {
    constexpr qsizetype depth = 1'000'000;
    const QByteArray nested = QByteArray(depth, '[') + QByteArray(depth, ']');
    const lib::json::Document document = lib::json::Document::parse(nested);
    ASSERT_TRUE(document.root().isArray());
    // Brackets alone contain nothing to shorten, so the compact text must equal the input, all
    // 2,000,000 characters of it.
    EXPECT_EQ(document.root().text(), QString::fromLatin1(nested));

    // Unclosed input fails only at its very end, after a million levels have been opened, so
    // giving up and cleaning up at full depth is tested too, here for arrays and below for
    // objects.
    EXPECT_FALSE(lib::json::Document::parse(QByteArray(depth, '[')).root().exists());
    QByteArray objects;
    for (qsizetype i = 0; i < depth; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(lib::json::Document::parse(objects).root().exists());
}

} // namespace
