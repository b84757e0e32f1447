#include "lib/textutil.h"
#include "tests/lib/codepage.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <climits>

using namespace lib;

namespace {

struct StreamCase {
    const char* name;
    QByteArray bytes;
    qint32 count;
    QString expected;
};

class StreamToTextTest : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamToTextTest, readsFromTheStartAndStopsAfterTheBytesRead) {
    const StreamCase& c = GetParam();
    QByteArray bytes = c.bytes;
    QBuffer stream(&bytes);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    stream.seek(stream.size() / 2);

    EXPECT_EQ(StreamToText(&stream, c.count), c.expected);
    EXPECT_EQ(stream.pos(), c.expected.size());
}

INSTANTIATE_TEST_SUITE_P(Counts, StreamToTextTest,
                         testing::Values(StreamCase{"empty", "", 0, ""},
                                         StreamCase{"countBelowSize", "0123456789", 3, "012"},
                                         StreamCase{"countAboveSize", "0123456789", 50, "0123456789"},
                                         StreamCase{"countZeroReadsAll", "0123456789", 0, "0123456789"},
                                         StreamCase{"countEqualsSize", "0123456789", 10, "0123456789"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamToText, noStreamGivesEmptyText) {
    EXPECT_EQ(StreamToText(nullptr, 10), QString());
}

TEST(StreamToText, decodesWithTheSystemCodePage) {
    QByteArray bytes("\xCF\xF0\xE8\xE2\xE5\xF2"); // "Привет" in Windows-1251
    QBuffer stream(&bytes);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));

    {
        const ScopedSystemCodePage cp("WINDOWS-1251");
        EXPECT_EQ(StreamToText(&stream, 0), QStringLiteral("Привет"));
        EXPECT_EQ(StreamToText(&stream, 3), QStringLiteral("При"));
    }
    const ScopedSystemCodePage cp("UTF-8");
    QByteArray utf8 = QStringLiteral("Привет").toUtf8();
    QBuffer utf8Stream(&utf8);
    ASSERT_TRUE(utf8Stream.open(QIODevice::ReadOnly));
    EXPECT_EQ(StreamToText(&utf8Stream, 0), QStringLiteral("Привет"));
}

struct LastPosCase {
    const char* name;
    QString sub;
    QString text;
    qint32 n;
    qint32 expected;
};

class LastPosInPrefixTest : public testing::TestWithParam<LastPosCase> {};

TEST_P(LastPosInPrefixTest, findsTheLastOverlappingMatchInThePrefix) {
    const LastPosCase& c = GetParam();
    EXPECT_EQ(LastPosInPrefix(c.sub, c.text, c.n), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LastPosInPrefixTest,
                         testing::Values(LastPosCase{"wholeText", ";", "a;b;c", INT_MAX, 4},
                                         LastPosCase{"prefixOfThree", ";", "a;b;c", 3, 2},
                                         LastPosCase{"prefixWithoutMatch", ";", "a;b;c", 1, 0},
                                         LastPosCase{"matchEndingAtPrefixEnd", "b;", "a;b;c", 4, 3},
                                         LastPosCase{"matchCrossingPrefixEnd", "b;", "a;b;c", 3, 0},
                                         LastPosCase{"overlapping", "aa", "aaaa", INT_MAX, 3},
                                         LastPosCase{"letterCaseMatters", "A", "abc", INT_MAX, 0},
                                         LastPosCase{"emptySubstring", "", "abc", INT_MAX, 0},
                                         LastPosCase{"emptyText", ";", "", INT_MAX, 0},
                                         LastPosCase{"zeroCount", ";", ";;", 0, 0},
                                         LastPosCase{"negativeCount", ";", ";;", -1, 0},
                                         LastPosCase{"cyrillic", "ж", "жужжа", INT_MAX, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SplitCase {
    const char* name;
    QString text;
    QString delimiter;
    QStringList expected;
};

class SplitToListTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitToListTest, appendsThePiecesAfterWhatTheListHolds) {
    const SplitCase& c = GetParam();
    QStringList list{"old"};
    SplitToList(c.text, c.delimiter, list);
    EXPECT_EQ(list, QStringList{"old"} + c.expected);
}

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

} // namespace
