// Date and time that begin every log line.
#pragma once

#include <QDateTime>
#include <QString>

namespace lib {

// The local clock as "dd.MM.yyyy hh:mm:ss" (24 hours), whatever the locale: a
// log read in the morning, a cron job's mail (the C locale) and a log file
// searched by a script all show the same Russian form.
QString LogTimestamp(const QDateTime& when);
QString LogTimestamp();

} // namespace lib
