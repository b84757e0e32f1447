// Which vacancies a run goes through: the keyword filter and the vacancies kept before.
#include "scraper/filter.h"
#include "scraper/runsettings.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <optional>

using namespace scraper;

namespace {

// Checks the two decisions that keep a vacancy out of a run. FilterDropText gives the log line for
// a vacancy the keyword drops, or nothing when it stays; KnownBefore tells whether an earlier run
// kept it. Each table row is turned into a VacancyRecord and a RunSettings, so a new rule needs
// only a new row.
struct FilterCase {
    const char* name;
    bool modeKey;
    QString keyword;
    bool byPosition;
    QString title;
    QString company;
    std::optional<QString> drop;
};

class KeywordFilter : public testing::TestWithParam<FilterCase> {};

TEST_P(KeywordFilter, dropsWhatLacksTheKeyword) {
    const FilterCase& c = GetParam();
    VacancyRecord r;
    r.VacName = c.title;
    r.Company = c.company;
    RunSettings s;
    // The false rows run in company mode, where the keyword is set but must not drop anything.
    s.mode = c.modeKey ? Mode::Query : Mode::Company;
    s.keyword = c.keyword;
    s.filter = c.byPosition ? FilterField::Title : FilterField::Company;
    // The whole optional is compared, so a drop row also fixes the wording: " Бухгалтер " against
    // "Кассир" must quote the keyword trimmed but in its own case.
    EXPECT_EQ(FilterDropText(r, s), c.drop);
}

// Where title and company are both given, the field not chosen often holds the keyword: "ООО
// Бухгалтер" does not save the title "Кассир".
INSTANTIATE_TEST_SUITE_P(
    Cases, KeywordFilter,
    testing::Values(
        FilterCase{"titleAnyCase", true, " Бухгалтер ", true, "Главный БУХГАЛТЕР", "", std::nullopt},
        FilterCase{"titleDropped", true, " Бухгалтер ", true, "Кассир", "ООО Бухгалтер",
                   QString("\"Кассир\" не содержит \"Бухгалтер\", отфильтровано")},
        FilterCase{"emptyTitleDropped", true, "бух", true, "", "",
                   QString("\"\" не содержит \"бух\", отфильтровано")},
        FilterCase{"severalWordsAsOnePiece", true, "старший кассир", true, "кассир старший", "",
                   QString("\"кассир старший\" не содержит \"старший кассир\", отфильтровано")},
        FilterCase{"companyCompared", true, "ромашка", false, "Ромашка", "ООО Лютик",
                   QString("\"ООО Лютик\" не содержит \"ромашка\", отфильтровано")},
        FilterCase{"companyPasses", true, "ромашка", false, "Кассир", "ООО «РОМАШКА»", std::nullopt},
        FilterCase{"blankKeywordPasses", true, " \t", true, "Кассир", "", std::nullopt},
        FilterCase{"companyModePasses", false, "бух", true, "Кассир", "", std::nullopt}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// An id names a vacancy only when it is there: one without is never taken for a known one.
TEST(KnownBefore, onlyWithNewVacanciesOnlyAndAnIdKeptBefore) {
    // The null QString is in the set on purpose: Qt treats it as equal to "", so a bare lookup
    // would find the vacancy without an id.
    const QSet<QString> known = {QStringLiteral("7"), QString()};
    const struct {
        const char* name;
        bool onlyNew;
        QString id;
        bool expected;
    } cases[] = {
        {"keptBefore", true, "7", true},
        {"new", true, "8", false},
        {"withoutAnId", true, "", false},
        {"everyVacancyWanted", false, "7", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VacancyRecord r;
        r.VacID = c.id;
        RunSettings s;
        s.onlyNew = c.onlyNew;
        EXPECT_EQ(KnownBefore(r, s, known), c.expected);
    }
}

} // namespace
