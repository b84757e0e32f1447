// Skipping the bulk of a text, where nothing is looked for, eight characters
// at a time where the processor allows.
#pragma once

#include <QStringView>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace contacts {

// What a scan stops at: three characters, and the ASCII digits and every
// character from a code on when asked.
struct Sought {
    char16_t first;
    char16_t second;
    char16_t third;
    bool digits = false;
    char16_t from = u'\uFFFF';

    bool takes(char16_t c) const {
        return c == first || c == second || c == third || (digits && c >= u'0' && c <= u'9') || c >= from;
    }
};

// The first position from start on that holds a sought character, or the
// text's size.
inline qsizetype SkipUnsought(QStringView text, qsizetype start, const Sought& sought) {
    const char16_t* const chars = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = start;
#if defined(__SSE2__)
    // SSE2 compares signed 16-bit lanes; flipping the top bit orders them as unsigned.
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    const __m128i first = _mm_set1_epi16(short(sought.first));
    const __m128i second = _mm_set1_epi16(short(sought.second));
    const __m128i third = _mm_set1_epi16(short(sought.third));
    const __m128i zero = _mm_set1_epi16(short(u'0'));
    const __m128i digitsBelow = _mm_set1_epi16(short(0x8000 + (sought.digits ? 10 : 0)));
    const __m128i fromAbove = _mm_set1_epi16(short((sought.from - 1) ^ 0x8000));
    for (; i + 8 <= size; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
        const __m128i digit = _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, zero), flip), digitsBelow);
        const __m128i high = _mm_cmpgt_epi16(_mm_xor_si128(v, flip), fromAbove);
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, first), _mm_cmpeq_epi16(v, second)),
                                         _mm_or_si128(_mm_cmpeq_epi16(v, third), _mm_or_si128(digit, high)));
        if (const int mask = _mm_movemask_epi8(hit))
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    while (i < size && !sought.takes(chars[i]))
        ++i;
    return i;
}

} // namespace contacts
