// Text <-> bytes conversions: the results file's Windows-1251, the system's
// code page used by the small text files, UTF-8 answers and the URL encoding.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace lib::enc {

// Appends text to out in Windows-1251 and returns how many characters were
// replaced. Never fails: a character the code page lacks becomes '?' (a
// surrogate pair is one character).
qsizetype appendCp1251(QByteArray& out, QStringView text);
QString fromCp1251(QByteArrayView bytes);

// The system's 8-bit code page: the locale's character set here (on Windows the
// ANSI code page). Tests may set it ("WINDOWS-1251", "UTF-8"); empty restores it.
QByteArray systemCodePage();
void setSystemCodePage(const QByteArray& name);
QByteArray toSystemCodePage(QStringView text, qsizetype* replaced = nullptr);
QString fromSystemCodePage(QByteArrayView bytes);

// Answers of the board are always UTF-8, whatever they declare. A leading
// byte-order mark is dropped, broken sequences become U+FFFD.
QString fromUtf8(QByteArrayView bytes);
// The same decoding keeping every character, a leading U+FEFF included: the
// characters of a JSON string.
QString fromUtf8Chars(QByteArrayView bytes);

// Small text files: written in the system's code page without a byte-order
// mark, CR LF after every line; read with a UTF-8 or UTF-16 byte-order mark
// selecting that encoding, otherwise the system's code page (and when that is
// UTF-8 but the bytes are not, Windows-1251, as files from Windows are).
QByteArray encodeTextFile(const QStringList& lines);
QString decodeTextFile(QByteArrayView bytes);
// Lines of a decoded file, split at CR LF, LF or CR; no empty last line for a
// final line break.
QStringList splitLines(const QString& text);

// Whole-file helpers over the two above; they raise Failure with the reason.
QStringList readTextFileLines(const QString& path);
enum class FileAccess { Default, OwnerOnly };
void writeTextFileLines(const QString& path, const QStringList& lines,
                        FileAccess access = FileAccess::Default);

// The keyword encoding: UTF-8 bytes, ASCII letters and digits kept, every other
// byte as %XX with upper-case hex digits.
QString encodeKeyword(QStringView text);

} // namespace lib::enc
