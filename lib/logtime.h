// Date and time that begin every log line.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace lib {

// Short date, a blank, long time with seconds and without a time-zone name,
// in the formats of the given locale (the system's by default).
QString LogTimestamp(const QDateTime& when, const QLocale& locale = QLocale::system());
QString LogTimestamp();

// A time format without its time-zone name (t to tttt) and the blanks and
// parentheses around it; quoted literals are kept.
QString TimeFormatWithoutZone(const QString& format);

} // namespace lib
