// Invariant checks of the fuzz targets: a broken one prints both sides and
// aborts, which libFuzzer reports as a crash and keeps the input of.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace fuzz {

// Visible form of a value: controls, non-ASCII and quotes as escapes.
inline QString Describe(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'"' && c != u'\\')
            out += c;
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return out + u'"';
}

inline QString Describe(const QByteArray& bytes) {
    return QStringLiteral("bytes ") + QString::fromLatin1(bytes.toHex(' '));
}

// Each item keeps its own quotes, so a comma inside an item can't pass for a separator, and a list
// holding one empty string ([""]) differs from an empty one ([]).
inline QString Describe(const QStringList& list) {
    QStringList items;
    for (const QString& item : list)
        items.append(Describe(item));
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}

// Takes the counts and sizes, and bool as well, which prints as 1 or 0.
template <typename T>
requires std::is_arithmetic_v<T> QString Describe(T value) {
    return QString::number(value);
}

[[noreturn]] inline void Fail(const char* what, const char* file, int line, const QString& detail = {}) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    if (!detail.isEmpty())
        std::fprintf(stderr, "    %s\n", detail.toUtf8().constData());
    // Ends the process without running destructors; stderr is unbuffered, so the message is
    // already out.
    std::abort();
}

} // namespace fuzz

// The do/while makes the check one statement, so it can stand unbraced between an if and its else.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            fuzz::Fail(#condition, __FILE__, __LINE__);                                                      \
    } while (false)

// Each side is evaluated once, actual first, and kept, so the values printed are the ones compared
// and an argument may be a call that fills an output parameter. Both types need a Describe
// overload, even though it runs only on failure.
#define FUZZ_CHECK_EQ(actual, expected)                                                                      \
    do {                                                                                                     \
        const auto fuzzActual = (actual);                                                                    \
        const auto fuzzExpected = (expected);                                                                \
        if (!(fuzzActual == fuzzExpected))                                                                   \
            fuzz::Fail(#actual " == " #expected, __FILE__, __LINE__,                                         \
                       fuzz::Describe(fuzzActual) + QStringLiteral(" != ") + fuzz::Describe(fuzzExpected));  \
    } while (false)
