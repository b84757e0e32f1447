#include "lib/logtime.h"

namespace lib {

QString LogTimestamp(const QDateTime& when) {
    // QDateTime's own formatting is the C locale's: digits only, no month names.
    return when.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString LogTimestamp() {
    return LogTimestamp(QDateTime::currentDateTime());
}

} // namespace lib
