#include "contacts/stretches.h"

#include "contacts/scan.h"

#include <QChar>

#include <array>

namespace contacts {

namespace {

enum CharClass : unsigned char { Other = 0, Digit = 1, Separator = 2, Lead = 4, Plus = 8 };

// The separators are those the phone library takes between a number's digits
// (its list of punctuation, blanks among them), and a plus or an opening
// bracket may also begin a number.
constexpr std::array<unsigned char, 128> kAscii = [] {
    std::array<unsigned char, 128> table{};
    for (char c = '0'; c <= '9'; ++c)
        table[std::size_t(c)] = Digit;
    for (const char c : {' ', '-', '.', ')', ']', '/', '~', 'x', 'X'})
        table[std::size_t(c)] = Separator;
    table['('] = Separator | Lead;
    table['['] = Separator | Lead;
    table['+'] = Separator | Lead | Plus;
    return table;
}();

unsigned char classOf(char16_t c) {
    if (c < 0x80)
        return kAscii[c];
    if (c >= 0x0400 && c < 0x0530) // Cyrillic, the bulk of the text
        return Other;
    switch (c) {
    case u'\u00A0':
    case u'\u00AD':
    case u'\u1680':
    case u'\u200B':
    case u'\u2060':
    case u'\u202F':
    case u'\u205F':
    case u'\u2212':
    case u'\u2053':
    case u'\u223C':
    case u'\u3000':
    case u'\u30FC':
    case u'\uFF09':
    case u'\uFF0D':
    case u'\uFF0E':
    case u'\uFF0F':
    case u'\uFF3D':
    case u'\uFF5E':
        return Separator;
    case u'\uFF08':
    case u'\uFF3B':
        return Separator | Lead;
    case u'\uFF0B':
        return Separator | Lead | Plus;
    default:
        break;
    }
    if ((c >= u'\u2000' && c <= u'\u200A') || (c >= u'\u2010' && c <= u'\u2015'))
        return Separator;
    return QChar(c).isDigit() ? Digit : Other;
}

// A digit, a plus or an opening bracket, and everything from U+0660 on,
// where the digits of other scripts and the full-width signs are; the text's
// Cyrillic and Latin letters, blanks and punctuation are skipped.
constexpr Sought kMayStartStretch{u'+', u'(', u'[', true, u'\u0660'};

bool isDigit(QChar c) {
    return classOf(c.unicode()) & Digit;
}

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r';
}

// Separators in a row the scan lets through: the library takes four, and a
// line break with blanks around it may stand between two groups.
constexpr int kMostSeparators = 6;
constexpr int kFewestDigits = 6;
constexpr int kFewestDigitsWithoutPlus = 9;

// What may stand between a number and its extension: "доб. ", "ext", " x",
// ", ", "#", ";ext=".
bool mayLeadToExtension(QChar c) {
    switch (c.unicode()) {
    case u' ':
    case u'\u00A0':
    case u'\t':
    case u',':
    case u';':
    case u':':
    case u'.':
    case u'-':
    case u'#':
    case u'~':
    case u'=':
    case u'\uFF03':
    case u'\uFF0E':
    case u'\uFF5E':
        return true;
    default:
        return c.isLetter();
    }
}

// How far past a number the window reaches for an extension's digits.
constexpr qsizetype kExtensionReach = 16;
// Characters past a number the library's checks look at (a time's ":30").
constexpr qsizetype kAfter = 3;
constexpr qsizetype kBefore = 2;

bool isBlankOrComma(QChar c) {
    return c == u' ' || c == u'\u00A0' || c == u'\t' || c == u',';
}

// Start of a number just before start that the library would read with the
// digits at start as its extension ("12 доб. 8 916 ..." is 12 ext. 8, and
// the search goes on at " 916"), or -1. The library reads on from where its
// last reading ended, so the window must begin where that reading began.
qsizetype numberBefore(QStringView text, qsizetype start) {
    if (start >= text.size() || !isDigit(text[start]))
        return -1;
    qsizetype k = start;
    while (k > 0 && (isBlankOrComma(text[k - 1]) || text[k - 1] == u'-'))
        --k;
    if (k > 0 && (text[k - 1] == u':' || text[k - 1] == u'.' || text[k - 1] == u'\uFF0E'))
        --k;
    // A word ("доб", "ext", "extension", "x") or a sign ("#", "~", ";").
    constexpr qsizetype kLongestWord = 10;
    qsizetype word = k;
    while (word > 0 && k - word < kLongestWord && text[word - 1].isLetter())
        --word;
    if (word == k) {
        const QChar sign = k > 0 ? text[k - 1] : QChar();
        if (sign != u'#' && sign != u'\uFF03' && sign != u'~' && sign != u'\uFF5E' && sign != u';')
            return -1;
        --word;
    }
    k = word;
    while (k > 0 && isBlankOrComma(text[k - 1]))
        --k;
    if (k == 0 || !isDigit(text[k - 1]))
        return -1;
    qsizetype number = k - 1;
    while (number > 0 && (classOf(text[number - 1].unicode()) & (Digit | Separator)))
        --number;
    // The number begins with a digit or a plus or bracket, not with a blank or a dot.
    while ((classOf(text[number].unicode()) & (Digit | Lead)) == 0)
        ++number;
    return number;
}

PhoneWindow windowOf(QStringView text, const Stretch& stretch) {
    qsizetype start = stretch.start;
    for (qsizetype earlier = numberBefore(text, start); earlier >= 0; earlier = numberBefore(text, start))
        start = earlier;
    for (qsizetype k = 0; k < kBefore && start > 0 && !isLineBreak(text[start - 1]); ++k)
        --start;
    qsizetype number = stretch.end;
    qsizetype extension = number;
    while (extension < text.size() && extension - number < kExtensionReach &&
           mayLeadToExtension(text[extension]))
        ++extension;
    if (extension < text.size() && extension - number < kExtensionReach && isDigit(text[extension])) {
        while (extension < text.size() && isDigit(text[extension]))
            ++extension;
        number = extension;
    }
    qsizetype end = number;
    while (end < text.size() && end - number < kAfter && !isLineBreak(text[end]))
        ++end;
    // Never a part of a run of digits: the library would read a shorter number.
    while (start > 0 && isDigit(text[start - 1]) && isDigit(text[start]))
        --start;
    while (end < text.size() && end > 0 && isDigit(text[end - 1]) && isDigit(text[end]))
        ++end;
    return PhoneWindow{start, end, {stretch}};
}

} // namespace

QList<Stretch> PhoneStretches(QStringView text) {
    QList<Stretch> stretches;
    const qsizetype size = text.size();
    const char16_t* const chars = text.utf16();
    qsizetype i = 0;
    while (i < size) {
        i = SkipUnsought(text, i, kMayStartStretch);
        if (i == size)
            break;
        if ((classOf(chars[i]) & (Digit | Lead)) == 0) {
            ++i;
            continue;
        }
        Stretch stretch{i, i};
        int digits = 0;
        int separators = 0;
        bool plus = false;
        qsizetype j = i;
        while (j < size) {
            const char16_t c = chars[j];
            const unsigned char cls = classOf(c);
            if (cls & Digit) {
                ++digits;
                separators = 0;
                stretch.end = ++j;
                continue;
            }
            if (c == u'\n' || c == u'\r') {
                if (stretch.lineBreak >= 0 || digits == 0)
                    break;
                stretch.lineBreak = j;
                stretch.lineBreakLength = (c == u'\r' && j + 1 < size && chars[j + 1] == u'\n') ? 2 : 1;
                j += stretch.lineBreakLength;
            } else if (cls & Separator) {
                plus = plus || (cls & Plus);
                ++j;
            } else {
                break;
            }
            if (++separators > kMostSeparators)
                break;
        }
        if (stretch.lineBreak >= stretch.end) {
            stretch.lineBreak = -1;
            stretch.lineBreakLength = 0;
        }
        if (digits >= kFewestDigits && (plus || digits >= kFewestDigitsWithoutPlus))
            stretches.append(stretch);
        // A plus or a bracket past too many separators begins the next stretch.
        i = digits > 0 ? stretch.end : i + 1;
    }
    return stretches;
}

QList<PhoneWindow> PhoneWindows(QStringView text) {
    QList<PhoneWindow> windows;
    for (const Stretch& stretch : PhoneStretches(text)) {
        PhoneWindow window = windowOf(text, stretch);
        while (!windows.isEmpty() && window.start <= windows.back().end) {
            PhoneWindow before = windows.takeLast();
            before.start = std::min(before.start, window.start);
            before.end = std::max(before.end, window.end);
            before.stretches.append(window.stretches);
            window = std::move(before);
        }
        windows.append(std::move(window));
    }
    return windows;
}

} // namespace contacts
