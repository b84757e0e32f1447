// What the runner prints besides the log: the catalogue listing, the
// progress line, the summary, and which log lines a quiet run still shows.
#include "app/collect/collectreport.h"
#include "app/collect/rolecheck.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace collect;

namespace {

// The rows are picked for the cases below: "кассир" occurs in two categories, 1701 is a digit
// longer than the other role codes, one name begins with ё, and the last category has no roles.
// Category 17 stands before 3, so the expected listing shows that lines keep the catalogue's order
// and are not sorted by code.
QList<scraper::CatalogueCategory> Catalogue() {
    return {{"Продажи", "1", {{"Кассир", "103"}, {"Продавец-кассир", "104"}, {"Мерчендайзер", "106"}}},
            {"Бухгалтерия, финансы", "2", {{"Бухгалтер", "108"}, {"Кассир-операционист", "112"}}},
            {"Ёлочные игрушки", "17", {{"Сборщик ёлок", "1701"}}},
            {"Склад", "3", {}}};
}

// The code column is as wide as the longest code among the lines shown plus two spaces, measured
// apart for categories and for roles. In the full tree 17 makes "1" take three spaces and 1701
// makes "103" take three; filtered by КАССИР neither is listed, so both come down to two.
TEST(CatalogueLines, treeOrFilteredLinesUnderTheirCategories) {
    const struct {
        // Empty lists the whole tree, the category without roles included.
        const char* filter;
        QStringList lines;
    } cases[] = {
        {"",
         {"1   Продажи", "    103   Кассир", "    104   Продавец-кассир", "    106   Мерчендайзер",
          "2   Бухгалтерия, финансы", "    108   Бухгалтер", "    112   Кассир-операционист",
          "17  Ёлочные игрушки", "    1701  Сборщик ёлок", "3   Склад"}},
        // Any letter case; a role keeps its category's line above it.
        {"КАССИР",
         {"1  Продажи", "    103  Кассир", "    104  Продавец-кассир", "2  Бухгалтерия, финансы",
          "    112  Кассир-операционист"}},
        // A category found shows without the roles that do not match.
        {"финанс", {"2  Бухгалтерия, финансы"}},
        {"склад", {"3  Склад"}},
        // ё and е alike.
        {"елок", {"17  Ёлочные игрушки", "    1701  Сборщик ёлок"}},
        {"ЕЛОЧН", {"17  Ёлочные игрушки"}},
        {"водолаз", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(CatalogueLines(Catalogue(), QString::fromUtf8(c.filter)), c.lines);
    }
}

// Units are cut, not rounded: 9999 ms is 9,9 с and 59 999 ms is 59 с, so 60 seconds are not shown.
// Tenths end at ten seconds, seconds end at an hour. Hours are not carried into days: 90 061 000
// ms is 25 h 1 min 1 s, and the last second is dropped. A negative time reads as zero.
TEST(DurationText, tenthsThenSecondsThenMinutesThenHours) {
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {{0, "0,0 с"},
                 {-5, "0,0 с"},
                 {430, "0,4 с"},
                 {9999, "9,9 с"},
                 {10'000, "10 с"},
                 {59'999, "59 с"},
                 {60'000, "1 мин 0 с"},
                 {125'400, "2 мин 5 с"},
                 {3'599'999, "59 мин 59 с"},
                 {3'600'000, "1 ч 0 мин"},
                 {90'061'000, "25 ч 1 мин"}};
    for (const auto& c : cases)
        EXPECT_EQ(DurationText(c.ms), QString::fromUtf8(c.text)) << c.ms;
}

// The page total is pages done plus pages left (1 + 11 = 12) and is missing while both are zero.
// The time left needs a pace, so it is missing until a vacancy has been gone through, and again
// once none are ahead.
TEST(ProgressLine, pagesCardsKeptAndTimeLeftAtThePaceSoFar) {
    // Arguments go in by position and are all integers, so two swapped ones still compile; fields
    // not set here keep their defaults.
    const auto counts = [](int pages, qint64 pagesLeft, int cards, int kept, int filteredOut, int known,
                           qint64 vacanciesLeft) {
        scraper::RunCounts c;
        c.pages = pages;
        c.pagesLeft = pagesLeft;
        c.cards = cards;
        c.kept = kept;
        c.filteredOut = filteredOut;
        c.known = known;
        c.vacanciesLeft = vacanciesLeft;
        return c;
    };
    // In the last case 1000 ms times the largest qint64 does not fit in 64 bits, so the estimate
    // has to be capped before it is multiplied out; the cap reads as more than 100 hours.
    const struct {
        const char* name;
        scraper::RunCounts counts;
        // Divided by kept + filteredOut + known it gives the pace: 10 000 ms over 12 + 5 + 3 = 20
        // is 500 ms each. Cards are no part of that sum: with them it would be 32, and the
        // estimate 87 s instead of 140.
        qint64 elapsedMs;
        const char* line;
    } cases[] = {
        {"before the first page", counts(0, 0, 0, 0, 0, 0, 0), 300, "Страниц: 0, карточек: 0, сохранено: 0"},
        {"first page, nothing gone through", counts(1, 11, 0, 0, 0, 0, 300), 800,
         "Страниц: 1 из 12, карточек: 0, сохранено: 0"},
        // 20 vacancies in 10 s, 280 ahead: 140 s at that pace; dropped and
        // skipped ones count for the pace.
        {"pace of every way", counts(1, 11, 12, 12, 5, 3, 280), 10'000,
         "Страниц: 1 из 12, карточек: 12, сохранено: 12, осталось ~2 мин 20 с"},
        {"last page done", counts(12, 0, 300, 300, 0, 0, 0), 150'000,
         "Страниц: 12 из 12, карточек: 300, сохранено: 300"},
        {"board numbers past any estimate", counts(1, 400, 0, 1, 0, 0, std::numeric_limits<qint64>::max()),
         1000, "Страниц: 1 из 401, карточек: 0, сохранено: 1, осталось больше 100 ч 0 мин"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgressLine(c.counts, c.elapsedMs), QString::fromUtf8(c.line));
    }
}

// One summary is changed step by step, so each expectation rests on the fields set before it, and
// moving a block changes what the later ones see.
TEST(SummaryLine, theRunsNumbersAndWhereItsRowsWent) {
    RunSummary s;
    s.counts.kept = 65;
    s.counts.filteredOut = 12;
    // Set from the start, yet the first line leaves it out; it shows in the second, after onlyNew
    // is set.
    s.counts.known = 30;
    s.counts.errors = 1;
    s.counts.requests = 140;
    s.elapsedMs = 125'000;
    s.resultsPath = QStringLiteral("/tmp/out/results-20240201090503.csv");
    EXPECT_EQ(SummaryLine(s),
              QStringLiteral("Итог — сохранено: 65, отфильтровано: 12, ошибок: 1, запросов: 140, "
                             "время: 2 мин 5 с, файл: /tmp/out/results-20240201090503.csv"));
    // The interrupted run's rows are added only inside the brackets, 65 + 40 = 105; the number in
    // front stays this run's own 65.
    s.onlyNew = true;
    s.earlierRows = 40;
    EXPECT_EQ(
        SummaryLine(s),
        QStringLiteral("Итог — сохранено: 65 (с прерванным сбором — 105), отфильтровано: 12, пропущено ранее "
                       "собранных: 30, ошибок: 1, запросов: 140, время: 2 мин 5 с, файл: "
                       "/tmp/out/results-20240201090503.csv"));
    // Rows whose card failed every attempt are counted once there are some.
    s.counts.cardsMissing = 4;
    EXPECT_TRUE(SummaryLine(s).contains(
        QStringLiteral("пропущено ранее собранных: 30, карточек не загружено: 4, ошибок: 1, ")))
        << SummaryLine(s).toStdString();
    s.counts.cardsMissing = 0;
    // The workbook's path follows the CSV's and does not replace it.
    s.xlsxPath = QStringLiteral("/tmp/out/results-20240201090503.xlsx");
    EXPECT_TRUE(SummaryLine(s).endsWith(QStringLiteral(
        ", файл: /tmp/out/results-20240201090503.csv, Excel: /tmp/out/results-20240201090503.xlsx")));
    // Back to the defaults, so the paths, counts and onlyNew set above do not reach the last
    // checks. With no path and nothing kept the line says that no file was made.
    s = {};
    EXPECT_TRUE(SummaryLine(s).endsWith(QStringLiteral(", файл не создан (вакансий нет)")));
    s.counts.kept = 3;
    // The flag changes both ends of the line: it opens with собрано in place of сохранено, and its
    // tail tells of unsaved vacancies, though resultsPath is as empty as in the check before.
    s.rowsLost = true;
    // Collected, not saved: the line never says both.
    EXPECT_TRUE(SummaryLine(s).startsWith(QStringLiteral("Итог — собрано: 3, ")))
        << SummaryLine(s).toStdString();
    EXPECT_TRUE(SummaryLine(s).endsWith(QStringLiteral(", вакансии не сохранены")));
}

// A code the catalogue does not know is refused, naming the entry most
// likely meant: a name holding the text, a code or a name off by a typo.
TEST(UnknownRoleMessage, aCodeNotInTheCatalogueNamesTheNearestEntry) {
    // Blanks around a code do not matter, and a category's code is as good as a role's. Where
    // several names hold the text, the first in the catalogue is named: "кассир" gives 103, not
    // 104 or 112. One stray character is forgiven, so 1030 gives 103 and -1 gives 1. Empty text
    // gets no suggestion, although every name holds it.
    const struct {
        // Known codes beside an unknown one are passed over: of 103 and 1030 the message names
        // 1030.
        QStringList roles;
        const char* message; // empty: all known
    } cases[] = {
        {{"103", " 2 ", "1701"}, ""},
        {{"кассир"},
         "--role \"кассир\": в каталоге нет рубрики или специализации с таким кодом; может быть, 103 "
         "Кассир? Все коды: trudomir-collect --list-roles"},
        {{"ЕЛОК"},
         "--role \"ЕЛОК\": в каталоге нет рубрики или специализации с таким кодом; может быть, 1701 "
         "Сборщик ёлок? Все коды: trudomir-collect --list-roles"},
        {{"мерчендайзир"},
         "--role \"мерчендайзир\": в каталоге нет рубрики или специализации с таким кодом; "
         "может быть, 106 Мерчендайзер? Все коды: trudomir-collect --list-roles"},
        {{"103", "1030"},
         "--role \"1030\": в каталоге нет рубрики или специализации с таким кодом; может быть, "
         "103 Кассир? Все коды: trudomir-collect --list-roles"},
        {{"-1"},
         "--role \"-1\": в каталоге нет рубрики или специализации с таким кодом; может быть, 1 "
         "Продажи? Все коды: trudomir-collect --list-roles"},
        {{"abc"},
         "--role \"abc\": в каталоге нет рубрики или специализации с таким кодом. Все коды: "
         "trudomir-collect --list-roles"},
        {{""},
         "--role \"\": в каталоге нет рубрики или специализации с таким кодом. Все коды: "
         "trudomir-collect --list-roles"},
        {{"999999"},
         "--role \"999999\": в каталоге нет рубрики или специализации с таким кодом. Все коды: "
         "trudomir-collect --list-roles"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roles.join(u',').toStdString());
        EXPECT_EQ(UnknownRoleMessage(Catalogue(), c.roles), QString::fromUtf8(c.message));
    }
}

// The worst that happened decides, in the order the help lists the codes.
TEST(RunExitCode, theWorstThatHappened) {
    using scraper::RunEnd;
    // Lost rows give 3, above both the 1 of a halted run and the 4 of a stopped one. A failed
    // output gives 1, even over a stop. That leaves 4 for a stop with everything written and 0 for
    // a run that reached its end with nothing lost.
    const struct {
        const char* name;
        RunEnd end;
        bool rowsLost;
        bool outputFailed;
        int code;
    } cases[] = {
        {"ran to its end", RunEnd::Reached, false, false, 0},
        {"refused to start", RunEnd::Refused, false, false, 1},
        {"gave a page up", RunEnd::GaveUp, false, false, 1},
        {"ended by a failure no retry mends", RunEnd::Halted, false, false, 1},
        {"ended by a failure it did not expect", RunEnd::Failed, false, false, 1},
        {"stopped", RunEnd::Stopped, false, false, 4},
        {"rows not saved", RunEnd::Halted, true, false, 3},
        {"rows of a stopped run not saved", RunEnd::Stopped, true, false, 3},
        {"the employers' table not written", RunEnd::Reached, false, true, 1},
        {"stopped and the employers' table not written", RunEnd::Stopped, false, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunExitCode({c.end, {}}, c.rowsLost, c.outputFailed), c.code);
    }
}

// The stamp with its closing colon and space takes 21 characters, and the word has to stand right
// behind it.
TEST(IsErrorLogLine, theTextAfterTheStampBeginsWithTheErrorWord) {
    EXPECT_TRUE(IsErrorLogLine(QStringLiteral("01.02.2024 09:05:03: Ошибка: ERROR_HTTP 503")));
    EXPECT_TRUE(IsErrorLogLine(QStringLiteral("01.02.2024 09:05:03: Ошибка: страница не загружена")));
    EXPECT_FALSE(IsErrorLogLine(QStringLiteral("01.02.2024 09:05:03: Включаем паузу на 15 секунд")));
    // A vacancy's title may hold the word; only the line's own text counts.
    EXPECT_FALSE(IsErrorLogLine(QStringLiteral(
        "01.02.2024 09:05:03: Вакансия \"Ошибка: тестировщик\" не содержит \"x\", отфильтровано")));
    // The word opens the line, but with no stamp in front it does not make an error line.
    EXPECT_FALSE(IsErrorLogLine(QStringLiteral("Ошибка без даты")));
}

} // namespace
