// Small text helpers shared by the engine, the window and the export.
#pragma once

#include <QString>
#include <QStringList>

// Appends the pieces of text between the delimiters to list (not emptied first).
void SplitToList(const QString& text, const QString& delimiter, QStringList& list);

// "null", as the JSON reader gives a null value, becomes the empty text.
QString NullToEmpty(const QString& text);

namespace lib {

// Whether text is a whole number written in digits alone (a code, a company's number).
bool AllDigits(const QString& text);

// Leading and trailing characters below code 33 (blanks, controls) removed.
QString TrimBlanks(const QString& text);

// A name as a search by name compares it: blanks trimmed, letter case folded,
// ё as е (people type either).
QString SearchKey(const QString& text);

// Characters inserted, removed or replaced, or neighbours swapped, to make one
// text the other (a typo's size).
qsizetype EditDistance(const QString& a, const QString& b);

} // namespace lib
