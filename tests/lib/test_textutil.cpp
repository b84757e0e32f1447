#include "lib/textutil.h"

#include <gtest/gtest.h>

using namespace lib;

namespace {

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
