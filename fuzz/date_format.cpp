// Date reformatting of any text: "YYYY-MM-DD..." to "DD.MM.YYYY", anything
// else unchanged. The input is UTF-8, or UTF-16LE after an FF FE mark.
#include "fuzz/cp1251_reference.h"
#include "fuzz/fuzz_check.h"

#include "scraper/extract.h"

#include <algorithm>
#include <cstdint>

using namespace lib;
using namespace scraper;

namespace {

// The rule with positions counted from 1: when the 5th and the 8th characters
// are "-", the 9th and 10th, ".", the 6th and 7th, ".", the 1st to 4th.
QString Expected(const QString& t) {
    const auto at = [&t](qsizetype position) {
        return position <= t.size() ? QString(t[position - 1]) : QString();
    };
    if (t.size() < 8 || at(5) != QLatin1String("-") || at(8) != QLatin1String("-"))
        return t;
    return at(9) + at(10) + u'.' + at(6) + at(7) + u'.' + at(1) + at(2) + at(3) + at(4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const QString text =
        fuzz::DecodeInput(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QString date = ReformatDate(text);
    FUZZ_CHECK_EQ(date, Expected(text));
    if (date != text) {
        FUZZ_CHECK_EQ(date.size(), 8 + std::min<qsizetype>(2, text.size() - 8));
        FUZZ_CHECK_EQ(date.right(4), text.left(4));
    }
    // Every shorter start of a date, and the date with more after it.
    for (qsizetype n = 0; n <= std::min<qsizetype>(text.size(), 12); ++n)
        FUZZ_CHECK_EQ(ReformatDate(text.left(n)), Expected(text.left(n)));
    FUZZ_CHECK_EQ(ReformatDate(text + QStringLiteral("T12:00:00+03:00")),
                  Expected(text + QStringLiteral("T12:00:00+03:00")));
    return 0;
}
