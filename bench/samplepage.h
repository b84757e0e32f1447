// A result page of the board as the benchmarks read it: 25 vacancies with
// Russian titles, contacts and long descriptions, about 100 KB of JSON.
#pragma once

#include <QByteArray>

enum class Cyrillic { Raw, Escaped };

// With Escaped every non-ASCII character is written as \uXXXX, as the site's
// answers (company pages, cards) write it; the API's pages are plain UTF-8.
QByteArray SamplePage(Cyrillic cyrillic);
