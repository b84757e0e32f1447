// The runner's command line walks the options table: every run option given
// as its flag comes back as the value, and a number outside its row's range
// (the range the window's control allows) is refused.
#include "app/collect/collectoptions.h"
#include "scraper/runoptions.h"
#include "tests/support/runflags.h"

#include <gtest/gtest.h>

namespace {

using scraper::OptionKind;
using scraper::RunOption;

using testsupport::FlagsOf;
using testsupport::OtherValue;

TEST(CollectOptions, everyRunOptionGivenAsItsFlagComesBackAsTheValue) {
    for (const RunOption& option : scraper::RunOptions()) {
        if (!option.flag)
            continue;
        SCOPED_TRACE(option.flag);
        scraper::RunSettings expected;
        option.set(expected, OtherValue(option));
        QStringList arguments = FlagsOf(option, expected);
        // The filter says where the keyword is looked for: it needs one.
        if (QLatin1StringView(option.key) == QLatin1StringView("filter")) {
            expected.keyword = QStringLiteral("кассир");
            arguments << QStringLiteral("--keyword") << expected.keyword;
        }
        // What the runner derives from a flag: company mode from a company, a proxy used from a proxy.
        if (QLatin1StringView(option.key) == QLatin1StringView("company_id"))
            expected.mode = scraper::Mode::Company;
        if (QLatin1StringView(option.key) == QLatin1StringView("proxy"))
            expected.useProxy = true;
        const collect::CollectParse parse = collect::ParseCollectOptions(arguments);
        ASSERT_TRUE(parse.error.isEmpty()) << parse.error.toStdString();
        EXPECT_EQ(parse.options.settings, expected);
        EXPECT_TRUE(parse.options.given.contains(QLatin1String(option.key)));
        // Its help names it.
        EXPECT_TRUE(collect::CollectUsage().contains(QLatin1String("  ") + QLatin1String(option.flag)));
    }
}

TEST(CollectOptions, aNumberOutsideItsRowsRangeIsRefused) {
    for (const RunOption& option : scraper::RunOptions()) {
        if (!option.flag || option.kind != OptionKind::Number)
            continue;
        SCOPED_TRACE(option.flag);
        for (const int outside : {option.min - 1, option.max + 1}) {
            const collect::CollectParse parse =
                collect::ParseCollectOptions({QLatin1String(option.flag), QString::number(outside)});
            EXPECT_EQ(parse.error, QStringLiteral("%1: целое число от %2 до %3, а не \"%4\"")
                                       .arg(QLatin1String(option.flag))
                                       .arg(option.min)
                                       .arg(option.max)
                                       .arg(outside));
        }
    }
}

// A resumed run collects what it did: an option saying what to collect is
// refused beside --resume, one saying how may be given anew.
TEST(CollectOptions, resumeRefusesWhatToCollectAndTakesHowAnew) {
    const collect::CollectParse what =
        collect::ParseCollectOptions({"--resume", "--keyword", "кассир", "--cards", "--keyword", "повар"});
    EXPECT_EQ(what.error, QStringLiteral("--resume берёт из базы, что собирать: уберите --keyword, --cards"));
    const collect::CollectParse how =
        collect::ParseCollectOptions({"--resume", "--limit", "50", "--connections", "2"});
    EXPECT_TRUE(how.error.isEmpty()) << how.error.toStdString();
    EXPECT_EQ(how.options.given,
              (QSet<QString>{QStringLiteral("vacancy_limit"), QStringLiteral("connections")}));
}

} // namespace
