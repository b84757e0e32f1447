/*
 * Runs the address search over short texts and compares the list it returns, in text order. An
 * address keeps the letter case of its part before the at sign, while the domain is lowered and
 * spelled-out signs become real ones. Each case goes through the one parameterised test and gives
 * it its name, which has to be unique.
 */
#include "contacts/emails.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace contacts;

namespace {

struct EmailCase {
    const char* name;
    QString text;
    QStringList expected;
};

class FindEmailsTest : public testing::TestWithParam<EmailCase> {};

TEST_P(FindEmailsTest, findsTheAddressesAsWrittenWithTheDomainInLowerCase) {
    EXPECT_EQ(FindEmails(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FindEmailsTest,
    testing::Values(
        EmailCase{"plain", "Резюме: hr@company.ru", {"hr@company.ru"}},
        EmailCase{"trailingPunctuation",
                  "hr@company.ru. Или job@company.ru, или boss@company.ru) и cv@company.ru...",
                  {"hr@company.ru", "job@company.ru", "boss@company.ru", "cv@company.ru"}},
        EmailCase{"spelledAt",
                  "hr[at]company.ru, job(at)company.ru, boss [AT] company.ru, cv ( at ) company.ru",
                  {"hr@company.ru", "job@company.ru", "boss@company.ru", "cv@company.ru"}},
        EmailCase{"spelledAtInRussian", "Пишите: Hr(собака)Company.RU!", {"Hr@company.ru"}},
        EmailCase{"spelledAtInSquareBrackets", "hr[СОБАКА]mail.ru", {"hr@mail.ru"}},
        EmailCase{"spelledDots",
                  "hr [at] company [dot] ru; job(at)mail(точка)ru; cv@mail(dot)co[dot]uk",
                  {"hr@company.ru", "job@mail.ru", "cv@mail.co.uk"}},
        EmailCase{"cyrillicDomain", "почта: кадры@завод.рф.", {"кадры@завод.рф"}},
        EmailCase{"onceInAnyLetterCase", "HR@Company.ru и hr@company.RU", {"HR@company.ru"}},
        EmailCase{"subdomainsAndHyphens",
                  "e-mail:info@sub.company-name.com;first.last+cv@mail.co.uk",
                  {"info@sub.company-name.com", "first.last+cv@mail.co.uk"}},
        EmailCase{"gluedToRussianWords", "почтаhr@company.ruили звоните", {"hr@company.ru"}},
        EmailCase{"notAddresses",
                  "@telegram_channel, hr@localhost, hr@company.r, цена 100 @ 5, (at) home, hr@company.123, "
                  "hr@.ru, hr@-company.ru",
                  {}},
        EmailCase{"atWordNeedsBothBrackets", "hr at) company.ru, hr (at company.ru, hr[at)company.ru", {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
