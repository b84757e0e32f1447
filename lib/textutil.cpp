/*
 * Splitting, trimming, comparing and measuring of short texts, in functions that keep no state
 * between calls. SearchKey builds on TrimBlanks; the others stand alone.
 */
#include "lib/textutil.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

void SplitToList(const QString& text, const QString& delimiter, QStringList& list) {
    // An empty delimiter is found at every position without moving from forward, so the loop below
    // would never end; the text goes in whole.
    if (delimiter.isEmpty()) {
        list.append(text);
        return;
    }
    QStringList pieces;
    qsizetype from = 0;
    for (qsizetype at; (at = text.indexOf(delimiter, from)) >= 0; from = at + delimiter.size())
        pieces.append(text.mid(from, at - from));
    // The rest after the last delimiter counts even when empty: "a,,b," split at "," gives "a",
    // "", "b", "".
    pieces.append(text.mid(from));
    // The caller's list changes in one step, after every piece is known.
    list.append(pieces);
}

QString NullToEmpty(const QString& text) {
    return text == QLatin1String("null") ? QString() : text;
}

namespace lib {

// Only ASCII digits pass, with no limit on length, so true does not promise that the number fits
// an integer type.
bool AllDigits(const QString& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString TrimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() < 33)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() < 33)
        --end;
    return text.mid(begin, end - begin);
}

QString SearchKey(const QString& text) {
    // Folding comes first: it turns Ё into ё, so one replacement serves both cases.
    return TrimBlanks(text).toCaseFolded().replace(u'ё', u'е');
}

qsizetype EditDistance(const QString& a, const QString& b) {
    // Three rows of the table: the one two back for a swap of neighbours.
    const auto width = static_cast<std::size_t>(b.size()) + 1;
    std::vector<qsizetype> before(width), above(width), row(width);
    // Making the first j characters of b from nothing takes j insertions.
    std::iota(above.begin(), above.end(), qsizetype{0});
    for (qsizetype i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const auto at = static_cast<std::size_t>(j);
            row[at] =
                std::min({above[at] + 1, row[at - 1] + 1, above[at - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // For "ab" and "ba" the three plain steps give 2; the swap takes before[0] + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[at] = std::min(row[at], before[at - 2] + 1);
        }
        // The finished row becomes above, the old above becomes before, and the oldest is reused
        // as row and overwritten.
        std::swap(before, above);
        std::swap(above, row);
    }
    return above.back();
}

} // namespace lib
