#include "contacts/description.h"

#include <array>
#include <optional>
#include <utility>

namespace contacts {

namespace {

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiLetterOrDigit(QChar c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// Elements whose start or end begins a new line when shown.
bool breaksLine(QStringView name) {
    static constexpr std::array<QStringView, 23> kNames = {
        u"br",  u"p",  u"div", u"li", u"ul",      u"ol",      u"tr",    u"table",
        u"h1",  u"h2", u"h3",  u"h4", u"h5",      u"h6",      u"hr",    u"blockquote",
        u"pre", u"dl", u"dt",  u"dd", u"section", u"article", u"header"};
    for (const QStringView known : kNames)
        if (name.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool separatesCells(QStringView name) {
    return name.compare(u"td", Qt::CaseInsensitive) == 0 || name.compare(u"th", Qt::CaseInsensitive) == 0;
}

// Length of the tag or comment at the start of rest and what it reads as, or
// nothing when rest begins none.
std::optional<std::pair<qsizetype, QStringView>> readTag(QStringView rest) {
    if (rest.startsWith(u"<!--")) {
        const qsizetype end = rest.indexOf(u"-->", 4);
        if (end < 0)
            return std::nullopt;
        return std::pair(end + 3, QStringView());
    }
    if (rest.size() < 2)
        return std::nullopt;
    qsizetype nameStart = 1;
    if (rest[1] == u'/' || rest[1] == u'!')
        nameStart = 2;
    if (nameStart >= rest.size() || !isAsciiLetter(rest[nameStart]))
        return std::nullopt;
    const qsizetype close = rest.indexOf(u'>', nameStart);
    if (close < 0)
        return std::nullopt;
    qsizetype nameEnd = nameStart;
    while (nameEnd < close && isAsciiLetterOrDigit(rest[nameEnd]))
        ++nameEnd;
    const QStringView name = rest.sliced(nameStart, nameEnd - nameStart);
    if (breaksLine(name))
        return std::pair(close + 1, QStringView(u"\n"));
    if (separatesCells(name) && nameStart == 2)
        return std::pair(close + 1, QStringView(u" "));
    return std::pair(close + 1, QStringView());
}

struct NamedEntity {
    QStringView name;
    char16_t character;
};

constexpr std::array<NamedEntity, 13> kEntities = {{{u"amp", u'&'},
                                                    {u"quot", u'"'},
                                                    {u"lt", u'<'},
                                                    {u"gt", u'>'},
                                                    {u"nbsp", u'\u00A0'},
                                                    {u"apos", u'\''},
                                                    {u"laquo", u'\u00AB'},
                                                    {u"raquo", u'\u00BB'},
                                                    {u"ndash", u'\u2013'},
                                                    {u"mdash", u'\u2014'},
                                                    {u"minus", u'\u2212'},
                                                    {u"hellip", u'\u2026'},
                                                    {u"commat", u'@'}}};

// Length of the entity at the start of rest and its code point, or nothing
// when rest begins none.
std::optional<std::pair<qsizetype, char32_t>> readEntity(QStringView rest) {
    constexpr qsizetype kLongest = 10; // "&#x10FFFF;"
    const qsizetype semicolon = rest.first(std::min(rest.size(), kLongest + 1)).indexOf(u';');
    if (semicolon < 2)
        return std::nullopt;
    const QStringView body = rest.sliced(1, semicolon - 1);
    if (body.front() != u'#') {
        for (const NamedEntity& entity : kEntities)
            if (body == entity.name)
                return std::pair(semicolon + 1, char32_t(entity.character));
        return std::nullopt;
    }
    const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
    const QStringView digits = body.sliced(hex ? 2 : 1);
    bool ok = false;
    const uint code = digits.toUInt(&ok, hex ? 16 : 10);
    // toUInt takes signs and blanks, which no reference has.
    if (!ok || digits.isEmpty() || !isAsciiLetterOrDigit(digits.front()) || code == 0 || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return std::pair(semicolon + 1, char32_t(code));
}

} // namespace

QString DescriptionText(QStringView html) {
    QString text;
    text.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        qsizetype plain = i;
        while (plain < html.size() && html[plain] != u'<' && html[plain] != u'&' && html[plain] != u'\r')
            ++plain;
        text.append(html.sliced(i, plain - i));
        i = plain;
        if (i == html.size())
            break;
        const QStringView rest = html.sliced(i);
        if (rest.front() == u'\r') {
            text.append(u'\n');
            i += rest.startsWith(u"\r\n") ? 2 : 1;
        } else if (rest.front() == u'<') {
            if (const auto tag = readTag(rest)) {
                text.append(tag->second);
                i += tag->first;
            } else {
                text.append(u'<');
                ++i;
            }
        } else if (const auto entity = readEntity(rest)) {
            text.append(QStringView(QChar::fromUcs4(entity->second)));
            i += entity->first;
        } else {
            text.append(u'&');
            ++i;
        }
    }
    return text;
}

} // namespace contacts
