/*
 * Turns a vacancy's HTML into plain text and compares the result character by character, line
 * breaks and spaces included. The cases run through one parameterised test and are named by their
 * first field, so that field has to be unique and made of letters and digits.
 */
#include "contacts/description.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace contacts;

namespace {

struct TextCase {
    const char* name;
    QString html;
    QString expected;
};

class DescriptionTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(DescriptionTextTest, isWhatTheReaderSees) {
    EXPECT_EQ(DescriptionText(GetParam().html), GetParam().expected);
}

// Block tags give one line break each, opening or closing: after "a" a paragraph closes, a list
// opens and its item opens, hence three. A closing cell gives a space.
INSTANTIATE_TEST_SUITE_P(
    Html, DescriptionTextTest,
    testing::Values(
        TextCase{"inlineTagsVanish", "<b>Тел.:</b> <span class=\"x\">8 916</span> 123", "Тел.: 8 916 123"},
        TextCase{"lineBreaks", "a<br>b<BR/>c<br />d", "a\nb\nc\nd"},
        TextCase{"blocksBreakLines", "<p>a</p><ul><li>b</li></ul><div>c</div>", "\na\n\n\nb\n\n\nc\n"},
        TextCase{"cellsApart", "<table><tr><td>a</td><td>b</td></tr></table>", "\n\na b \n\n"},
        TextCase{"entities", "&amp;&quot;&lt;&gt;&nbsp;&apos;&laquo;&raquo;&ndash;&mdash;",
                 "&\"<>\u00A0'«»–—"},
        TextCase{"numericReferences", "&#43;7&#32;916 hr&#64;mail.ru &#x2B;&#X40; &#128512;",
                 "+7 916 hr@mail.ru +@ \U0001F600"},
        TextCase{"notEntities", "a & b &unknown; &#; &#0; &#xD800; &#x110000; &#-5; &amp",
                 "a & b &unknown; &#; &#0; &#xD800; &#x110000; &#-5; &amp"},
        TextCase{"notTags", "a < b, 3<5, <>, <", "a < b, 3<5, <>, <"},
        TextCase{"comments", "a<!-- <p>скрыто</p> -->b<!-- open", "ab<!-- open"},
        TextCase{"lineEnds", "a\r\nb\rc\nd", "a\nb\nc\nd"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
