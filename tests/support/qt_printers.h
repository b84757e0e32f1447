// Readable GoogleTest messages for Qt's text types and the program's failure kinds.
#pragma once

#include "lib/failure.h"

#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toStdString() << '"';
}

namespace lib {

inline void PrintTo(FailureKind kind, std::ostream* os) {
    *os << FailureKindName(kind);
}

} // namespace lib
