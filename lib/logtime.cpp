#include "logtime.h"

namespace {

bool isBlank(QChar c) {
    return c.isSpace() || c == u'(';
}

// The locale's long time format without its time-zone name: a log line shows
// the local clock, and names like "Moscow Standard Time" only add noise. The
// blanks and parentheses around the zone go with it; quoted literals stay.
QString timeFormatWithoutZone(const QString& format) {
    QString kept;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            const qsizetype close = format.indexOf(u'\'', i + 1);
            const qsizetype end = close < 0 ? format.size() : close + 1;
            kept += QStringView(format).sliced(i, end - i);
            i = end;
        } else if (c == u't') {
            while (i < format.size() && format.at(i) == u't')
                ++i;
            while (!kept.isEmpty() && isBlank(kept.back()))
                kept.chop(1);
            while (i < format.size() && (format.at(i) == u')' || (kept.isEmpty() && format.at(i).isSpace())))
                ++i;
        } else {
            kept += c;
            ++i;
        }
    }
    return kept.trimmed();
}

} // namespace

QString LogTimestamp(const QDateTime& when, const QLocale& locale) {
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), locale.dateFormat(QLocale::ShortFormat)) + u' ' +
           locale.toString(local.time(), timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

QString LogTimestamp() {
    return LogTimestamp(QDateTime::currentDateTime());
}
