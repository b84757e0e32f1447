/*
 * Builds Russian number phrases from two independent halves: one groups the digits, the other
 * picks the noun's form, and a space joins them. Seconds are written ungrouped, since they may
 * carry a fraction.
 */
#include "lib/counted.h"

namespace lib {

QString GroupedNumber(qint64 n) {
    const QString digits = QString::number(n < 0 ? -n : n);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A space goes in where a multiple of three digits remains: for 4120 at i = 1.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u' ';
        grouped += digits.at(i);
    }
    return n < 0 ? u'-' + grouped : grouped;
}

const char* CountedForm(qint64 n, const char* one, const char* few, const char* many) {
    const qint64 last2 = (n < 0 ? -n : n) % 100, last = last2 % 10;
    // 11 to 14 are tested first: 12 takes many although it ends in 2, while 22 takes few.
    return last2 >= 11 && last2 <= 14 ? many : last == 1 ? one : last >= 2 && last <= 4 ? few : many;
}

QString CountedText(qint64 n, const char* one, const char* few, const char* many) {
    return GroupedNumber(n) + u' ' + QString::fromUtf8(CountedForm(n, one, few, many));
}

QString VacanciesText(qint64 n) {
    return CountedText(n, "вакансия", "вакансии", "вакансий");
}

QString SecondsSpanText(double seconds) {
    const auto whole = static_cast<qint64>(seconds);
    // A fraction of a second takes the form of "2".
    const char* form = whole == seconds ? CountedForm(whole, "секунду", "секунды", "секунд") : "секунды";
    return QString::number(seconds) + u' ' + QString::fromUtf8(form);
}

} // namespace lib
