// The lines of a run's log among what a runner printed: each begins with its
// time stamp, "08.12.2026 09:05:01", the same in every locale.
#pragma once

#include <QRegularExpression>

// A stamp of any moment, then ": ", at the start of a line.
inline QRegularExpression LogLinePattern() {
    return QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d: "));
}
