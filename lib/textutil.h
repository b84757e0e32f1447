// Small text and stream helpers shared by the engine, the window and the export.
#pragma once

#include <QString>
#include <QStringList>

class QBuffer;

// Bytes of a downloaded answer as text, decoded with the system's code page.
// A null stream gives the empty text; a count of 0 or less (or above the size)
// reads all.
QString StreamToText(QBuffer* stream, qint32 count);

// 1-based position of the last (overlapping) occurrence of sub within the first
// n characters of text; 0 when there is none.
qint32 LastPosInPrefix(const QString& sub, const QString& text, qint32 n);

// Appends the pieces of text between the delimiters to list (not emptied first).
void SplitToList(const QString& text, const QString& delimiter, QStringList& list);

// "null", as the JSON reader gives a null value, becomes the empty text.
QString NullToEmpty(const QString& text);

namespace lib {

// Leading and trailing characters below code 33 (blanks, controls) removed.
QString TrimBlanks(const QString& text);

// A name as a search by name compares it: blanks trimmed, letter case folded,
// ё as е (people type either).
QString SearchKey(const QString& text);

} // namespace lib
