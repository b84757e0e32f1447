// A description's cleaning done the slow, obvious way, for the targets to
// compare the one-pass cleaning with.
#pragma once

#include <QString>

namespace fuzz {

// The three replacements of a description, one after another.
inline QString CleanedStepByStep(const QString& text) {
    QString result = text;
    result.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    result.replace(u'"', QLatin1String("&quot;"));
    result.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return result;
}

} // namespace fuzz
