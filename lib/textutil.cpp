#include "lib/textutil.h"

#include <algorithm>

void SplitToList(const QString& text, const QString& delimiter, QStringList& list) {
    if (delimiter.isEmpty()) {
        list.append(text);
        return;
    }
    QStringList pieces;
    qsizetype from = 0;
    for (qsizetype at; (at = text.indexOf(delimiter, from)) >= 0; from = at + delimiter.size())
        pieces.append(text.mid(from, at - from));
    pieces.append(text.mid(from));
    // The caller's list changes in one step, after every piece is known.
    list.append(pieces);
}

QString NullToEmpty(const QString& text) {
    return text == QLatin1String("null") ? QString() : text;
}

namespace lib {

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
    return TrimBlanks(text).toCaseFolded().replace(u'ё', u'е');
}

} // namespace lib
