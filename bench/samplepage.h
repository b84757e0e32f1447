// A result page of the board as the benchmarks read it: 25 vacancies with
// Russian titles, contacts and long descriptions, about 100 KB of JSON.
#pragma once

#include <QByteArray>

#include <QStringList>
#include <cstdint>

// The benchmarks' own small generator: the same numbers with any compiler
// and standard library.
class SampleRandom {
public:
    explicit SampleRandom(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next(std::uint32_t bound) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(state_ >> 33) % bound;
    }

private:
    std::uint64_t state_;
};

enum class Cyrillic { Raw, Escaped };

// With Escaped every non-ASCII character is written as \uXXXX, as the site's
// answers (company pages, cards) write it; the API's pages are plain UTF-8.
QByteArray SamplePage(Cyrillic cyrillic);

// count descriptions such as a sample page's (HTML of about 2 KB, no digits,
// no contacts), each one different.
QStringList SampleDescriptions(int count);
