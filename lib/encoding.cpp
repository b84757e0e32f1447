#include "lib/encoding.h"

#include "lib/failure.h"
#include "lib/systemerror.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <mutex>

namespace lib::enc {
namespace {

// QString's own storage, so that iconv reads and writes it in place.
constexpr const char* kUtf16 = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";
constexpr const char* kCp1251 = "WINDOWS-1251";

bool isUtf8Name(QByteArrayView name) {
    return name.compare("UTF-8", Qt::CaseInsensitive) == 0 || name.compare("UTF8", Qt::CaseInsensitive) == 0;
}

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == invalid())
            throw Failure(QStringLiteral("Нет преобразования из %1 в %2")
                              .arg(QLatin1StringView(from), QLatin1StringView(to)));
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    static bool exists(const char* to, const char* from) {
        const iconv_t cd = iconv_open(to, from);
        if (cd == invalid())
            return false;
        iconv_close(cd);
        return true;
    }

    // Converts until the input ends or fails; on failure errno says why and
    // the input stops at the offending bytes.
    bool convert(const char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
        auto* from = const_cast<char*>(in);
        const size_t result = iconv(cd_, &from, &inLeft, &out, &outLeft);
        in = from;
        return result != static_cast<size_t>(-1);
    }
    // Writes what a stateful target still owes at the end.
    bool flush(char*& out, size_t& outLeft) {
        return iconv(cd_, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

// Runs all of input through the converter into a QByteArray or QString, which
// grows as needed. Where the target cannot take a character, or the input is
// broken, it writes the replacement and skips skip(bytes left) input bytes.
template <typename Buffer, typename Skip>
void convertAll(Converter& cd, QByteArrayView input, Buffer& buffer, QByteArrayView replacement, Skip skip) {
    constexpr size_t unit = sizeof(*buffer.data());
    size_t written = 0;
    const auto room = [&] { return buffer.size() * unit - written; };
    const auto grow = [&] { buffer.resize(buffer.size() * 2 + 16); };
    const auto at = [&] { return reinterpret_cast<char*>(buffer.data()) + written; };

    const char* in = input.data();
    size_t inLeft = input.size();
    for (;;) {
        char* out = at();
        size_t outLeft = room();
        const bool flushing = inLeft == 0;
        const bool done = flushing ? cd.flush(out, outLeft) : cd.convert(in, inLeft, out, outLeft);
        const int error = errno;
        written = out - reinterpret_cast<char*>(buffer.data());
        if (done && flushing)
            break;
        if (done)
            continue;
        if (error == E2BIG) {
            grow();
            continue;
        }
        if (flushing)
            break;
        if (room() < size_t(replacement.size()))
            grow();
        std::memcpy(at(), replacement.data(), replacement.size());
        written += replacement.size();
        const size_t skipped = std::min(skip(in, inLeft), inLeft);
        in += skipped;
        inLeft -= skipped;
    }
    buffer.resize(written / unit);
}

QByteArray encode(QStringView text, const char* codePage, qsizetype* replaced) {
    Converter cd(codePage, kUtf16);
    QByteArray bytes(text.size() + 16, Qt::Uninitialized);
    qsizetype count = 0;
    // A character is one code unit, or two for a surrogate pair: either way one '?'.
    const auto skip = [&count](const char* in, size_t inLeft) -> size_t {
        ++count;
        char16_t pair[2];
        if (inLeft < sizeof pair)
            return sizeof(char16_t);
        std::memcpy(pair, in, sizeof pair);
        return QChar::isHighSurrogate(pair[0]) && QChar::isLowSurrogate(pair[1]) ? sizeof pair
                                                                                 : sizeof(char16_t);
    };
    convertAll(cd, QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2), bytes, "?",
               skip);
    if (replaced)
        *replaced = count;
    return bytes;
}

QString decode(QByteArrayView bytes, const char* codePage) {
    Converter cd(kUtf16, codePage);
    QString text(bytes.size() + 16, Qt::Uninitialized);
    const char16_t mark = QChar::ReplacementCharacter;
    convertAll(cd, bytes, text, QByteArrayView(reinterpret_cast<const char*>(&mark), sizeof mark),
               [](const char*, size_t) -> size_t { return 1; });
    return text;
}

QByteArray localeCodePage() {
    // The environment's character set, read without changing the process locale.
    QByteArray codeset;
    if (const locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t{})) {
        codeset = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
    } else {
        codeset = nl_langinfo(CODESET);
    }
    // The C locale's ASCII is a subset of UTF-8, which Qt assumes for local text anyway.
    const bool ascii =
        codeset.isEmpty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII";
    if (ascii || isUtf8Name(codeset) || !Converter::exists(codeset.constData(), kUtf16))
        return "UTF-8";
    return codeset;
}

struct SystemCodePage {
    std::mutex lock;
    QByteArray name;
};

SystemCodePage& systemCodePageState() {
    static SystemCodePage state{{}, localeCodePage()};
    return state;
}

} // namespace

namespace {

// Windows-1251 through a table of every UTF-16 code unit, filled once from
// the system's conversion: the same bytes and the same count of replaced
// characters, without opening a converter for every text.
class Cp1251Table {
public:
    static const Cp1251Table& instance() {
        static const Cp1251Table table;
        return table;
    }

    qsizetype append(QByteArray& out, QStringView text) const {
        qsizetype replaced = 0;
        const qsizetype start = out.size();
        out.resize(start + text.size());
        char* to = out.data() + start;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            const qint16 byte = byte_[c];
            if (byte >= 0) {
                *to++ = static_cast<char>(byte);
                continue;
            }
            *to++ = '?';
            ++replaced;
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
        }
        out.resize(to - out.data());
        return replaced;
    }

private:
    Cp1251Table() {
        // A single-byte code page maps one to one: its 256 bytes decoded give
        // every character it has (U+FFFD where a byte stands for none).
        byte_.fill(-1);
        QByteArray bytes(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b)
            bytes[b] = static_cast<char>(b);
        const QString chars = decode(bytes, kCp1251);
        for (qsizetype b = 0; b < chars.size() && b < 256; ++b)
            if (chars[b] != QChar::ReplacementCharacter)
                byte_[chars[b].unicode()] = static_cast<qint16>(b);
    }

    std::array<qint16, 0x10000> byte_;
};

} // namespace

qsizetype appendCp1251(QByteArray& out, QStringView text) {
    return Cp1251Table::instance().append(out, text);
}

QString fromCp1251(QByteArrayView bytes) {
    return decode(bytes, kCp1251);
}

QByteArray systemCodePage() {
    SystemCodePage& state = systemCodePageState();
    const std::lock_guard guard(state.lock);
    return state.name;
}

void setSystemCodePage(const QByteArray& name) {
    const QByteArray chosen = name.isEmpty() ? localeCodePage() : name;
    if (!Converter::exists(chosen.constData(), kUtf16))
        throw Failure(QStringLiteral("Неизвестная кодировка %1").arg(QLatin1StringView(chosen)));
    SystemCodePage& state = systemCodePageState();
    const std::lock_guard guard(state.lock);
    state.name = chosen;
}

QByteArray toSystemCodePage(QStringView text, qsizetype* replaced) {
    return encode(text, systemCodePage().constData(), replaced);
}

QString fromSystemCodePage(QByteArrayView bytes) {
    const QByteArray codePage = systemCodePage();
    if (isUtf8Name(codePage))
        return fromUtf8(bytes);
    return decode(bytes, codePage.constData());
}

QString fromUtf8(QByteArrayView bytes) {
    return fromUtf8Chars(bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes);
}

QString fromUtf8Chars(QByteArrayView bytes) {
    // Qt's decoder leaves its fast path at every non-ASCII character, and
    // Cyrillic text is nearly all two-byte sequences: the valid one- to
    // three-byte sequences are decoded here, the rest from the first other
    // byte on (four-byte sequences, broken ones) by Qt.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    const auto continues = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    while (p < end) {
        const unsigned lead = p[0];
        if (lead < 0x80) {
            *out++ = char16_t(lead);
            p += 1;
        } else if (lead >= 0xC2 && lead <= 0xDF && end - p >= 2 && continues(p[1])) {
            *out++ = char16_t(((lead & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && end - p >= 3 && continues(p[1]) && continues(p[2])) {
            const auto c = char16_t(((lead & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            if (c < 0x800 || QChar::isSurrogate(c))
                break; // overlong or a surrogate: Qt's replacement rules apply
            *out++ = c;
            p += 3;
        } else {
            break;
        }
    }
    text.truncate(out - reinterpret_cast<const char16_t*>(text.constData()));
    if (p < end) {
        QStringDecoder rest(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        text += rest(QByteArrayView(p, end - p));
    }
    return text;
}

QByteArray encodeTextFile(const QStringList& lines) {
    if (lines.isEmpty())
        return {};
    const QString crlf = QStringLiteral("\r\n");
    return toSystemCodePage(lines.join(crlf) + crlf);
}

QString decodeTextFile(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return fromUtf8Chars(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.sliced(2));
    const QByteArray codePage = systemCodePage();
    if (!isUtf8Name(codePage))
        return decode(bytes, codePage.constData());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? decode(bytes, kCp1251) : text;
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QStringList readTextFileLines(const QString& path) {
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(
            QStringLiteral("Не удалось открыть файл \"%1\": %2").arg(path, FileErrorText(file, errno)));
    errno = 0;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(
            QStringLiteral("Не удалось прочитать файл \"%1\": %2").arg(path, FileErrorText(file, errno)));
    return splitLines(decodeTextFile(bytes));
}

void writeTextFileLines(const QString& path, const QStringList& lines, FileAccess access) {
    // QSaveFile replaces the file only once everything is written.
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        throw Failure(
            QStringLiteral("Не удалось создать файл \"%1\": %2").arg(path, FileErrorText(file, errno)));
    // Set before a byte is written, so that no one else can ever read them.
    errno = 0;
    if (access == FileAccess::OwnerOnly &&
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Failure(
            QStringLiteral("Не удалось создать файл \"%1\": %2").arg(path, FileErrorText(file, errno)));
    const QByteArray bytes = encodeTextFile(lines);
    // commit() takes a failed last write on a full disk for success (and
    // leaves an empty file); flush() reports it.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit())
        throw Failure(
            QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, FileErrorText(file, errno)));
}

QString encodeKeyword(QStringView text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString encoded;
    encoded.reserve(utf8.size() * 3);
    for (const char byte : utf8) {
        const auto b = static_cast<unsigned char>(byte);
        if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            encoded.append(QChar(b));
        } else {
            encoded.append(u'%');
            encoded.append(QChar(kHex[b >> 4]));
            encoded.append(QChar(kHex[b & 0x0F]));
        }
    }
    return encoded;
}

} // namespace lib::enc
