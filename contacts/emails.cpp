/*
 * Finds e-mail addresses by walking a text once from left to right, stopping at an "@" or at a
 * closing bracket that may end a spelt at. From there the local part is read backwards and the
 * domain forwards, so neither needs a guess at where the address begins. All positions are offsets
 * into the same view, with -1 meaning that nothing matched. When both sides hold, the scan resumes
 * at the domain's end; otherwise it moves on by one character.
 */
#include "contacts/emails.h"

#include "contacts/scan.h"

#include <QList>

#include <array>

namespace contacts {

namespace {

// None covers digits, punctuation and the letters of other alphabets. Runs of letters may not mix
// the other two, which parts an address from a word stuck to it.
enum class Script { None, Latin, Cyrillic };

Script scriptOf(QChar c) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
        return Script::Latin;
    if ((c >= u'\u0400' && c <= u'\u04FF'))
        return Script::Cyrillic;
    return Script::None;
}

bool isLetter(QChar c) {
    return scriptOf(c) != Script::None;
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// Line breaks are not blanks here, so a spelt at cannot join a local part on one line to a domain
// on the next.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\u00A0' || c == u'\t';
}

bool isLocalPunctuation(QChar c) {
    return c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}

// The words an at or a dot is spelt with between brackets.
constexpr std::array<QStringView, 2> kAtWords = {u"at", u"собака"};
constexpr std::array<QStringView, 2> kDotWords = {u"dot", u"точка"};

QChar openingOf(QChar closing) {
    return closing == u']' ? u'[' : u'(';
}

QChar closingOf(QChar opening) {
    return opening == u'[' ? u']' : u')';
}

qsizetype skipBlanks(QStringView text, qsizetype i) {
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return i;
}

qsizetype skipBlanksBack(QStringView text, qsizetype i) {
    while (i > 0 && isBlank(text[i - 1]))
        --i;
    return i;
}

// Start of "[ word ]" or "( word )" (one of words, any letter case) that ends
// just before end, or -1.
qsizetype bracketedWordBefore(QStringView text, qsizetype end, const std::array<QStringView, 2>& words) {
    // end is exclusive, so the closing bracket is at end - 1. For "ivan [at]" and end 9, the word
    // starts at 6 and the result is 5, the position of "[".
    if (end < 1 || (text[end - 1] != u']' && text[end - 1] != u')'))
        return -1;
    const qsizetype k = skipBlanksBack(text, end - 1);
    for (const QStringView word : words) {
        const qsizetype wordStart = k - word.size();
        // A word needs at least one character before it for the opening bracket; the test also
        // keeps sliced() from getting a negative position.
        if (wordStart < 1 || text.sliced(wordStart, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype open = skipBlanksBack(text, wordStart);
        // The brackets must be a pair: "(at]" is refused.
        if (open > 0 && text[open - 1] == openingOf(text[end - 1]))
            return open - 1;
    }
    return -1;
}

// End of "[ word ]" or "( word )" that starts at start, or -1.
qsizetype bracketedWordAt(QStringView text, qsizetype start, const std::array<QStringView, 2>& words) {
    // start may equal the text's size, as callers skip blanks first, so the bound is tested before
    // the character.
    if (start >= text.size() || (text[start] != u'[' && text[start] != u'('))
        return -1;
    const QChar closing = closingOf(text[start]);
    qsizetype k = start + 1;
    while (k < text.size() && isBlank(text[k]))
        ++k;
    for (const QStringView word : words) {
        if (text.size() - k < word.size() ||
            text.sliced(k, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            continue;
        qsizetype close = k + word.size();
        while (close < text.size() && isBlank(text[close]))
            ++close;
        if (close < text.size() && text[close] == closing)
            return close + 1;
    }
    return -1;
}

// Start of the local part that ends at end: letters of one script, digits and
// . _ % + -, with no dot first.
qsizetype localPartStart(QStringView text, qsizetype end) {
    qsizetype start = end;
    Script script = Script::None;
    while (start > 0) {
        const QChar c = text[start - 1];
        const Script s = scriptOf(c);
        if (s != Script::None) {
            if (script != Script::None && s != script)
                break;
            script = s;
        } else if (!isDigit(c) && !isLocalPunctuation(c)) {
            break;
        }
        --start;
    }
    // May use up the whole run; the caller takes an empty local part as no address.
    while (start < end && text[start] == u'.')
        ++start;
    return start;
}

// End of the domain label (letters of one script, digits, hyphens) that starts at start.
qsizetype labelEnd(QStringView text, qsizetype start) {
    qsizetype end = start;
    Script script = Script::None;
    while (end < text.size()) {
        const QChar c = text[end];
        const Script s = scriptOf(c);
        if (s != Script::None) {
            // In "mail.ruЗвоните" the last label ends after "ru".
            if (script != Script::None && s != script)
                break;
            script = s;
        } else if (!isDigit(c) && c != u'-') {
            break;
        }
        ++end;
    }
    return end;
}

bool isTopLevel(QStringView label) {
    if (label.size() < 2)
        return false;
    const Script script = scriptOf(label.front());
    for (const QChar c : label)
        if (scriptOf(c) != script || script == Script::None)
            return false;
    return true;
}

struct Domain {
    QString text; // lower case, dots as dots
    qsizetype end = -1;
};

// The domain that starts at start, or one with end -1.
Domain readDomain(QStringView text, qsizetype start) {
    QList<QStringView> labels;
    QList<qsizetype> ends;
    qsizetype i = start;
    while (true) {
        qsizetype end = labelEnd(text, i);
        // Trailing hyphens are given back to the text, so "mail.ru-" ends after "ru".
        while (end > i && text[end - 1] == u'-')
            --end;
        // The empty label is tested first because i may be the text's size, where text[i] must not
        // be read.
        if (end == i || text[i] == u'-')
            break;
        labels.append(text.sliced(i, end - i));
        ends.append(end);
        qsizetype next = -1;
        // A plain dot must touch both labels, while a spelt one may have blanks on either side.
        if (end < text.size() && text[end] == u'.')
            next = end + 1;
        else if (const qsizetype word = bracketedWordAt(text, skipBlanks(text, end), kDotWords); word >= 0)
            next = skipBlanks(text, word);
        // Going on only before a letter or digit leaves the full stop of a sentence out of the
        // domain.
        if (next < 0 || next >= text.size() || (!isLetter(text[next]) && !isDigit(text[next])))
            break;
        i = next;
    }
    // Labels that cannot be a top-level name are dropped from the end: "mail.ru.2024" becomes
    // "mail.ru", while "10.5" is left with one label and gives no domain.
    while (labels.size() >= 2 && !isTopLevel(labels.back())) {
        labels.removeLast();
        ends.removeLast();
    }
    if (labels.size() < 2)
        return {};
    Domain domain;
    for (const QStringView label : labels) {
        if (!domain.text.isEmpty())
            domain.text += u'.';
        domain.text += label.toString().toLower();
    }
    // The end of the last label kept, not of the last one read, so the dropped text is scanned
    // again.
    domain.end = ends.back();
    return domain;
}

} // namespace

QStringList FindEmails(QStringView text) {
    QStringList found;
    QStringList folded;
    qsizetype i = 0;
    while (i < text.size()) {
        i = SkipUnsought(text, i, Sought{u'@', u']', u')'});
        if (i == text.size())
            break;
        const QChar c = text[i];
        // The default from of Sought makes U+FFFF a stop too; it is stepped over here.
        if (c != u'@' && c != u']' && c != u')') {
            ++i;
            continue;
        }
        // The at: its first character and the one after it.
        qsizetype atStart = i;
        const qsizetype atEnd = i + 1;
        if (c != u'@') {
            atStart = bracketedWordBefore(text, atEnd, kAtWords);
            if (atStart < 0) {
                ++i;
                continue;
            }
        }
        // Blanks are allowed around a spelt at only.
        const bool spelt = c != u'@';
        const qsizetype localEnd = spelt ? skipBlanksBack(text, atStart) : atStart;
        const qsizetype localStart = localPartStart(text, localEnd);
        const Domain domain = readDomain(text, spelt ? skipBlanks(text, atEnd) : atEnd);
        if (localStart == localEnd || domain.end < 0) {
            ++i;
            continue;
        }
        const QString address =
            text.sliced(localStart, localEnd - localStart).toString() + u'@' + domain.text;
        const QString key = address.toCaseFolded();
        if (!folded.contains(key)) {
            folded.append(key);
            found.append(address);
        }
        // domain.end lies past the at, so the loop moves forward.
        i = domain.end;
    }
    return found;
}

} // namespace contacts
