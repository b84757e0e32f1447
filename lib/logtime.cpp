#include "lib/logtime.h"

namespace lib {

namespace {

bool surroundsZone(QChar c) {
    return c.isSpace() || c == u'(';
}

} // namespace

QString TimeFormatWithoutZone(const QString& format) {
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
            while (!kept.isEmpty() && surroundsZone(kept.back()))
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

QString LogTimestamp(const QDateTime& when, const QLocale& locale) {
    // A log line shows the local clock; a zone name like "Moscow Standard Time" only adds noise.
    const QDateTime local = when.toLocalTime();
    return locale.toString(local.date(), locale.dateFormat(QLocale::ShortFormat)) + u' ' +
           locale.toString(local.time(), TimeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
}

QString LogTimestamp() {
    return LogTimestamp(QDateTime::currentDateTime());
}

} // namespace lib
