// The lines of a run's log among what a runner printed: each begins with its
// time stamp, written for the locale the runner shares with the test that
// started it ("8 Dec 2026 09:05:01" in C, "08.12.2026 09:05:01" in Russian).
#pragma once

#include "lib/logtime.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

// A stamp of any moment, then ": ", at the start of a line: a stamp written
// here with each run of digits and each run of letters let vary.
inline QRegularExpression LogLinePattern() {
    const QString stamp = lib::LogTimestamp(QDateTime(QDate(2026, 1, 1), QTime(1, 1, 1)), QLocale::system());
    QString pattern = QStringLiteral("^");
    for (qsizetype i = 0; i < stamp.size();) {
        const QChar c = stamp.at(i);
        if (c.isDigit() || c.isLetter()) {
            const bool digit = c.isDigit();
            while (i < stamp.size() && (digit ? stamp.at(i).isDigit() : stamp.at(i).isLetter()))
                ++i;
            pattern += digit ? QStringLiteral("\\d+") : QStringLiteral("\\p{L}+");
        } else {
            pattern += QRegularExpression::escape(QString(c));
            ++i;
        }
    }
    return QRegularExpression(pattern + QStringLiteral(": "));
}
