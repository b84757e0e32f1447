#include "contacts/description.h"

#include "contacts/scan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace contacts {

namespace {

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiLetterOrDigit(QChar c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// A tag's name in lower case; empty when longer than any name looked for.
// Names are ASCII letters and digits, which | 0x20 lowers or keeps.
std::string_view lowered(QStringView name, std::array<char, 10>& buffer) {
    if (name.size() > qsizetype(buffer.size()))
        return {};
    for (qsizetype i = 0; i < name.size(); ++i)
        buffer[std::size_t(i)] = char(name[i].unicode() | 0x20);
    return std::string_view(buffer.data(), std::size_t(name.size()));
}

// Elements whose start or end begins a new line when shown.
bool breaksLine(std::string_view name) {
    static constexpr std::array<std::string_view, 23> kNames = {
        "br", "p",  "div", "li", "ul", "ol", "tr",  "table",   "h1",      "h2",     "h3",        "h4",
        "h5", "h6", "hr",  "dl", "dt", "dd", "pre", "section", "article", "header", "blockquote"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool separatesCells(std::string_view name) {
    return name == "td" || name == "th";
}

// A tag or comment: its length and the character it reads as (0 for none).
struct Tag {
    qsizetype length;
    char16_t reads;
};

// The tag or comment at the start of rest, or nothing when rest begins none.
std::optional<Tag> readTag(QStringView rest) {
    if (rest.size() < 2)
        return std::nullopt;
    if (rest[1] == u'!' && rest.startsWith(u"<!--")) {
        const qsizetype end = rest.indexOf(u"-->", 4);
        if (end < 0)
            return std::nullopt;
        return Tag{end + 3, 0};
    }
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
    std::array<char, 10> buffer;
    const std::string_view name = lowered(rest.sliced(nameStart, nameEnd - nameStart), buffer);
    if (breaksLine(name))
        return Tag{close + 1, u'\n'};
    if (separatesCells(name) && nameStart == 2)
        return Tag{close + 1, u' '};
    return Tag{close + 1, 0};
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
    // Written in place: no tag, entity or line end is shorter than what it becomes.
    QString text(html.size(), Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* out = begin;
    const char16_t* const in = html.utf16();
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype plain = SkipUnsought(html, i, Sought{u'<', u'&', u'\r'});
        out = std::copy(in + i, in + plain, out);
        i = plain;
        if (i == html.size())
            break;
        const QStringView rest = html.sliced(i);
        if (rest.front() == u'\r') {
            *out++ = u'\n';
            i += rest.startsWith(u"\r\n") ? 2 : 1;
        } else if (rest.front() == u'<') {
            const std::optional<Tag> tag = readTag(rest);
            if (!tag) {
                *out++ = u'<';
                ++i;
                continue;
            }
            if (tag->reads != 0)
                *out++ = tag->reads;
            i += tag->length;
        } else if (const auto entity = readEntity(rest)) {
            const auto units = QChar::fromUcs4(entity->second);
            const QStringView character = units;
            out = std::copy(character.utf16(), character.utf16() + character.size(), out);
            i += entity->first;
        } else {
            *out++ = u'&';
            ++i;
        }
    }
    text.truncate(out - begin);
    return text;
}

} // namespace contacts
