// The runner's command line walks the options table: every run option given
// as its flag comes back as the value, and a number outside its row's range
// (the range the window's control allows) is refused.
#include "app/collect/collectoptions.h"
#include "scraper/runoptions.h"
#include "tests/support/qt_printers.h"
#include "tests/support/runflags.h"

#include <QFile>
#include <QTemporaryDir>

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
        // Its help names it, and its off flag.
        EXPECT_TRUE(collect::CollectUsage().contains(QLatin1String("  ") + QLatin1String(option.flag)));
        if (option.offFlag) {
            EXPECT_TRUE(
                collect::CollectUsage().contains(QLatin1String("  ") + QLatin1String(option.offFlag)));
        }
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

// A list of proxies from repeated flags and files, in the order given; one
// item that does not parse refuses the run, named with its password hidden.
TEST(CollectOptions, proxiesFromFlagsAndFilesOrTheBadLineNamed) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto file = [&](const char* name, const QByteArray& text) {
        QFile out(dir.filePath(QLatin1String(name)));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        return out.fileName();
    };
    const QString good =
        file("good.txt", "# our proxies\r\n\r\nivan:secret@10.0.0.2:3128\r\n  напрямую  \r\n");
    const QString bad = file("bad.txt", "10.0.0.2:3128\n# fine so far\nivan:secret@10.0.0.3\n");
    const QString empty = file("empty.txt", "# nothing\n\n");
    const struct {
        const char* name;
        QStringList arguments;
        QString proxy, error;
    } cases[] = {
        {"repeated",
         {"--proxy", "10.0.0.1:3128", "--proxy", "10.0.0.4:3128, 10.0.0.5:3128"},
         "10.0.0.1:3128\n10.0.0.4:3128, 10.0.0.5:3128",
         {}},
        {"fileAfterFlag",
         {"--proxy", "10.0.0.1:3128", "--proxy-file", good},
         "10.0.0.1:3128\nivan:secret@10.0.0.2:3128\nнапрямую",
         {}},
        {"badFlag",
         {"--proxy", "10.0.0.1:3128 ivan:secret@10.0.0.3"},
         {},
         "--proxy: прокси \"ivan:***@10.0.0.3\" задан неверно"},
        {"badLine",
         {"--proxy-file", bad},
         {},
         "--proxy-file " + bad + ", строка 3: прокси \"ivan:***@10.0.0.3\""},
        {"noLine", {"--proxy-file", empty}, {}, "в файле нет ни одного прокси"},
        {"noFile", {"--proxy-file", dir.filePath("none.txt")}, {}, "none.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const collect::CollectParse parse = collect::ParseCollectOptions(c.arguments);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(parse.error.isEmpty()) << parse.error.toStdString();
            EXPECT_EQ(parse.options.settings.proxy, c.proxy);
            EXPECT_TRUE(parse.options.settings.useProxy);
        } else {
            EXPECT_TRUE(parse.error.contains(c.error)) << parse.error.toStdString();
            EXPECT_FALSE(parse.error.contains(u"secret"));
        }
    }
    EXPECT_TRUE(collect::CollectUsage().contains(QStringLiteral("  --proxy-file ФАЙЛ")));
}

// A mistyped option names the option of the help nearest to it; nothing near, nothing named.
TEST(CollectOptions, aMisspeltOptionNamesTheNearestOne) {
    const struct {
        const char* typed;
        const char* says;
    } cases[] = {
        {"--cars", "неизвестный параметр \"--cars\": может быть, --cards?"},
        {"--keywrod", "неизвестный параметр \"--keywrod\": может быть, --keyword?"},
        {"-cards", "неизвестный параметр \"-cards\": может быть, --cards?"},
        {"--xslx", "неизвестный параметр \"--xslx\": может быть, --xlsx?"},
        {"--emploers=a.csv", "неизвестный параметр \"--emploers=a.csv\": может быть, --employers?"},
        {"--no-stor", "неизвестный параметр \"--no-stor\": может быть, --no-store?"},
        {"--bogus", "неизвестный параметр \"--bogus\""},
        // A flag left out of the help is not offered.
        {"--proxy-wai", "неизвестный параметр \"--proxy-wai\""},
        {"кассир", "неизвестный параметр \"кассир\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(collect::ParseCollectOptions({QString::fromUtf8(c.typed)}).error,
                  QString::fromUtf8(c.says));
    }
}

// An option where a value is due is the value left out, not the value; a
// negative number is a value, refused by its range.
TEST(CollectOptions, anOptionWhereAValueIsDueIsRefusedANegativeNumberIsAValue) {
    const struct {
        QStringList arguments;
        const char* says;
    } cases[] = {
        {{"--keyword", "--cards"}, "после --keyword нужно значение, а не параметр --cards"},
        {{"--dir", "--xlsx", "--cards"}, "после --dir нужно значение, а не параметр --xlsx"},
        {{"--employers", "--limit=5"}, "после --employers нужно значение, а не параметр --limit=5"},
        {{"--proxy-file", "-h"}, "после --proxy-file нужно значение, а не параметр -h"},
        {{"--city", "--no-contacts-from-description"},
         "после --city нужно значение, а не параметр --no-contacts-from-description"},
        {{"--limit", "-5"}, "--limit: целое число от 0 до"},
        {{"--error-pause", "-1"}, "--error-pause: число секунд от 0 до 86400, а не \"-1\""},
        {{"--rounds", "-2"}, "--rounds: целое число от 0, а не \"-2\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const QString error = collect::ParseCollectOptions(c.arguments).error;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.says))) << error.toStdString();
    }
    // A keyword that begins with a dash but is no option is the keyword.
    const collect::CollectParse dash = collect::ParseCollectOptions({"--keyword", "-кассир", "--cards"});
    EXPECT_TRUE(dash.error.isEmpty()) << dash.error.toStdString();
    EXPECT_EQ(dash.options.settings.keyword, QStringLiteral("-кассир"));
    EXPECT_TRUE(dash.options.settings.cards);
}

} // namespace
