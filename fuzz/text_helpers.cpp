// The text helpers on any text: splitting, the small files' encodings, the
// keyword encoding, UTF-8 decoding and the helpers of the record's fields. The
// first input byte picks the delimiter's length (bits 0-1) and the system code
// page (bit 7); the rest is UTF-8, or UTF-16LE after an FF FE mark.
#include "fuzz/cp1251_reference.h"
#include "fuzz/description_reference.h"
#include "fuzz/fuzz_check.h"

#include "lib/encoding.h"
#include "lib/textutil.h"
#include "scraper/extract.h"

#include <QStringDecoder>

#include <cstdint>

using namespace lib;
using namespace scraper;

namespace {

QByteArray PercentDecoded(const QString& encoded) {
    QByteArray bytes;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const QChar c = encoded[i];
        FUZZ_CHECK((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                   c == u'%');
        if (c != u'%') {
            bytes += char(c.unicode());
            continue;
        }
        FUZZ_CHECK(i + 2 < encoded.size());
        const QString hex = encoded.mid(i + 1, 2);
        FUZZ_CHECK_EQ(hex, hex.toUpper());
        bool ok = false;
        bytes += char(hex.toInt(&ok, 16));
        FUZZ_CHECK(ok);
        i += 2;
    }
    return bytes;
}

void CheckSplit(const QString& text, const QString& delimiter) {
    QStringList list = {QStringLiteral("before")};
    SplitToList(text, delimiter, list);
    FUZZ_CHECK(list.size() >= 2);
    FUZZ_CHECK_EQ(list.front(), QStringLiteral("before"));
    const QStringList pieces = list.mid(1);
    if (delimiter.isEmpty()) {
        FUZZ_CHECK_EQ(pieces, QStringList{text});
        return;
    }
    FUZZ_CHECK_EQ(pieces.join(delimiter), text);
    for (const QString& piece : pieces)
        FUZZ_CHECK(!piece.contains(delimiter));
}

// Lines written as a small file read back as they were, but for what the code
// page lacks, unless the bytes begin like a byte-order mark (which is how the
// file would then be read).
void CheckTextFile(const QString& text, const fuzz::Cp1251Reference& cp1251, bool windows1251) {
    const QStringList lines = lib::enc::splitLines(text);
    const QByteArray bytes = lib::enc::encodeTextFile(lines);
    if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return;
    QStringList expected;
    for (const QString& line : lines) {
        if (windows1251) {
            expected.append(cp1251.roundTrip(line));
            continue;
        }
        // UTF-8 holds every character; a lone surrogate is none.
        QString kept;
        for (qsizetype i = 0; i < line.size(); ++i) {
            if (line[i].isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
                kept += line[i];
                kept += line[++i];
            } else {
                kept += line[i].isSurrogate() ? QChar(u'?') : line[i];
            }
        }
        expected.append(kept);
    }
    FUZZ_CHECK_EQ(lib::enc::splitLines(lib::enc::decodeTextFile(bytes)), expected);
}

void CheckFieldHelpers(const QString& text) {
    FUZZ_CHECK_EQ(NullToEmpty(text), text == QLatin1String("null") ? QString() : text);
    const QString trimmed = TrimBlanks(text);
    FUZZ_CHECK(text.contains(trimmed));
    FUZZ_CHECK(trimmed.isEmpty() || (trimmed.front().unicode() >= 33 && trimmed.back().unicode() >= 33));
    FUZZ_CHECK_EQ(TrimBlanks(trimmed), trimmed);
    FUZZ_CHECK_EQ(LowerPerChar(text).size(), text.size());
    const QString cleaned = CleanDescription(text);
    FUZZ_CHECK_EQ(cleaned, fuzz::CleanedStepByStep(text));
    const QString traits = CutPersonalTraits(cleaned);
    const QString label = QStringLiteral("Личные качества:");
    const qsizetype at = cleaned.indexOf(label);
    if (at < 0) {
        FUZZ_CHECK(traits.isEmpty());
    } else {
        const qsizetype end = cleaned.indexOf(QLatin1String("</"), at + label.size());
        FUZZ_CHECK_EQ(traits, cleaned.mid(at + label.size(), end < 0 ? -1 : end - at - label.size()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const fuzz::Cp1251Reference cp1251;
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const bool windows1251 = (control & 0x80) != 0;
    lib::enc::setSystemCodePage(windows1251 ? "WINDOWS-1251" : "UTF-8");

    const QString text = fuzz::DecodeInput(bytes);
    const qsizetype delimiterLength = std::min<qsizetype>(control & 0x03, text.size());
    const QString delimiter = text.left(delimiterLength);
    const QString rest = text.mid(delimiterLength);

    CheckSplit(rest, delimiter);
    CheckTextFile(text, cp1251, windows1251);
    CheckFieldHelpers(text);

    FUZZ_CHECK_EQ(PercentDecoded(lib::enc::encodeKeyword(text)), text.toUtf8());

    QStringDecoder qt(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString decoded = qt(bytes);
    FUZZ_CHECK_EQ(lib::enc::fromUtf8Chars(bytes), decoded);
    FUZZ_CHECK_EQ(lib::enc::fromUtf8(bytes), bytes.startsWith("\xEF\xBB\xBF") ? decoded.mid(1) : decoded);
    return 0;
}
