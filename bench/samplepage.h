// A result page of the board as the benchmarks read it: 25 vacancies with
// Russian titles, contacts and long descriptions, about 100 KB of JSON.
#pragma once

#include <QByteArray>
#include <QStringList>

enum class Cyrillic { Raw, Escaped };

// With Escaped every non-ASCII character is written as \uXXXX, as the site's
// answers (company pages, cards) write it; the API's pages are plain UTF-8.
QByteArray SamplePage(Cyrillic cyrillic);

// count descriptions such as a sample page's (HTML of about 2 KB, no digits,
// no contacts), each one different.
QStringList SampleDescriptions(int count);
