/*
 * Checks that LogTimestamp writes day.month.year and a 24-hour time with leading zeros, whichever
 * default locale is set. Each pass installs one locale through DefaultLocale, whose destructor
 * puts the former one back before the next pass.
 */
#include "lib/logtime.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace lib;

namespace {

// The system's locale as a user or a scheduler sets it, for one test.
class DefaultLocale {
public:
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(previous_); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    // Default-constructed, so it takes the default locale in force. Members are initialised before
    // the constructor's body, hence before setDefault replaces that locale.
    const QLocale previous_;
};

TEST(LogTimestamp, russianDayMonthYearAndTwentyFourHoursInEveryLocale) {
    const QDateTime morning(QDate(2026, 12, 8), QTime(9, 6, 57));
    const QDateTime evening(QDate(2026, 1, 31), QTime(23, 0, 5));
    for (const QLocale& locale :
         {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
          QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Russian, QLocale::Russia),
          QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        SCOPED_TRACE(locale.name().toStdString());
        const DefaultLocale given(locale);
        EXPECT_EQ(LogTimestamp(morning), QStringLiteral("08.12.2026 09:06:57"));
        EXPECT_EQ(LogTimestamp(evening), QStringLiteral("31.01.2026 23:00:05"));
    }
}

} // namespace
