// Numbers as a Russian reader expects them in a sentence: grouped by
// thousands, the noun after them in its form for that number.
#pragma once

#include <QString>

namespace lib {

// "4 120": the digits in groups of three, a space between.
QString GroupedNumber(qint64 n);
// "1 вакансия", "2 вакансии", "5 вакансий": the number and the word's form for it.
QString CountedText(qint64 n, const char* one, const char* few, const char* many);
// The form alone, for a sentence that writes the number apart.
const char* CountedForm(qint64 n, const char* one, const char* few, const char* many);
QString VacanciesText(qint64 n);
// A span of seconds after "на" or "через", the number written as given:
// "1 секунду", "2 секунды", "15 секунд", "0.5 секунды".
QString SecondsSpanText(double seconds);

} // namespace lib
