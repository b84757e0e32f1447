// Where in a text a phone number can be, found by a cheap scan of our own so
// that the phone library, a hundred times slower, reads only those places.
#pragma once

#include <QList>
#include <QStringView>

namespace contacts {

// Digits with the separators a written number may have between them
// (blanks, dashes, dots, brackets, slashes, pluses...), at most four in a
// row, and at most one line break. Only stretches that can hold a valid
// number are kept: with a plus at least 6 digits ("+43 1110"), without one at
// least 9 (a Russian number has 10; "810 43 1110" dials abroad).
struct Stretch {
    qsizetype start = 0;      // its first character
    qsizetype end = 0;        // just after its last digit
    qsizetype lineBreak = -1; // where its line break is, -1 when it has none
    qsizetype lineBreakLength = 0;
    bool operator==(const Stretch&) const = default;
};

QList<Stretch> PhoneStretches(QStringView text);

// A part of the text the phone library is to read, with the stretches in it:
// each stretch with the two characters before it and what may follow a
// number on its line (an extension "доб. 12", a time's ":30", the next
// character), begun earlier where a number before it would take its first
// digits as an extension ("12 доб. 8 916..."), widened to whole runs of
// digits; overlapping windows made one. The library's checks of a number's
// neighbours, and its reading on from where its last number ended, then see
// what they would in the whole text.
struct PhoneWindow {
    qsizetype start = 0;
    qsizetype end = 0;
    QList<Stretch> stretches;
};

QList<PhoneWindow> PhoneWindows(QStringView text);

} // namespace contacts
