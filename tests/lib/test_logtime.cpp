#include "lib/logtime.h"

#include <gtest/gtest.h>

using namespace lib;

namespace {

struct FormatCase {
    const char* name;
    QString format;
    QString expected;
};

class TimeFormatWithoutZoneTest : public testing::TestWithParam<FormatCase> {};

TEST_P(TimeFormatWithoutZoneTest, dropsTheZoneAndWhatSurroundsIt) {
    EXPECT_EQ(TimeFormatWithoutZone(GetParam().format), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, TimeFormatWithoutZoneTest,
                         testing::Values(FormatCase{"zoneLast", "HH:mm:ss t", "HH:mm:ss"},
                                         FormatCase{"zoneAfterAmPm", "h:mm:ss AP t", "h:mm:ss AP"},
                                         FormatCase{"zoneFirst", "t HH:mm:ss", "HH:mm:ss"},
                                         FormatCase{"zoneInParentheses", "H:mm:ss (t)", "H:mm:ss"},
                                         FormatCase{"longZoneName", "HH:mm:ss tttt", "HH:mm:ss"},
                                         FormatCase{"zoneBetween", QStringLiteral("AP h시 t m분"),
                                                    QStringLiteral("AP h시 m분")},
                                         FormatCase{"quotedLettersKept", "HH:mm:ss 'at' t", "HH:mm:ss 'at'"},
                                         FormatCase{"noZone", "HH:mm:ss", "HH:mm:ss"}),
                         [](const auto& info) { return std::string(info.param.name); });

const QDateTime kWhen(QDate(2026, 12, 15), QTime(3, 21, 18));

TEST(LogTimestamp, russianShortDateAndLongTime) {
    EXPECT_EQ(LogTimestamp(kWhen, QLocale(QLocale::Russian, QLocale::Russia)), "15.12.2026 03:21:18");
}

TEST(LogTimestamp, otherLocalesKeepSecondsAndNameNoZone) {
    const QString zone = kWhen.timeZoneAbbreviation();
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        const QString stamp = LogTimestamp(kWhen, locale);
        EXPECT_TRUE(stamp.startsWith(locale.toString(kWhen.date(), QLocale::ShortFormat) + u' '))
            << qPrintable(stamp);
        EXPECT_TRUE(stamp.contains(QStringLiteral("21:18"))) << qPrintable(stamp);
        EXPECT_FALSE(stamp.contains(zone)) << qPrintable(stamp);
        EXPECT_EQ(stamp, stamp.trimmed());
    }
}

} // namespace
