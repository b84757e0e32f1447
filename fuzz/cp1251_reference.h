// Windows-1251 by its table: every character it has, found by decoding its
// 256 bytes one at a time, and '?' for any other.
#pragma once

#include "lib/encoding.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace fuzz {

class Cp1251Reference {
public:
    Cp1251Reference() {
        byte_.fill(-1);
        for (int b = 0; b < 256; ++b) {
            const QString c = lib::enc::fromCp1251(QByteArray(1, char(b)));
            if (c.size() == 1 && c[0] != QChar::ReplacementCharacter)
                byte_[c[0].unicode()] = qint16(b);
        }
    }

    // The bytes of text, a surrogate pair being one character; replaced
    // receives how many became '?'.
    QByteArray encode(const QString& text, qsizetype& replaced) const {
        QByteArray out;
        replaced = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (byte_[c] >= 0) {
                out += char(byte_[c]);
                continue;
            }
            out += '?';
            ++replaced;
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
        }
        return out;
    }

    // The text as the code page gives it back.
    QString roundTrip(const QString& text) const {
        qsizetype replaced = 0;
        return lib::enc::fromCp1251(encode(text, replaced));
    }

private:
    std::array<qint16, 0x10000> byte_;
};

// Fuzz input as text: UTF-16LE after an FF FE mark (the way to lone
// surrogates and any code unit), otherwise UTF-8.
inline QString DecodeInput(QByteArrayView input) {
    if (input.startsWith("\xFF\xFE")) {
        const QByteArrayView units = input.sliced(2);
        return QString(reinterpret_cast<const QChar*>(units.data()), units.size() / 2);
    }
    return lib::enc::fromUtf8Chars(input);
}

} // namespace fuzz
