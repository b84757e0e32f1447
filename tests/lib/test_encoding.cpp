/*
 * Checks the text conversions of lib::enc, from single strings up to whole files on disk. Tables
 * of cases each feed one test body, and the expected results are spelled out as bytes or text, or
 * taken from Qt's own conversions or the ToCp1251 helper. The system code page is state shared by
 * the whole process, so tests that need a certain page set it through ScopedSystemCodePage before
 * they convert. The file tests write into a temporary folder and inspect the raw bytes as well as
 * the lines read back.
 */
#include "lib/encoding.h"
#include "lib/failure.h"
#include "tests/lib/codepage.h"
#include "tests/support/cp1251.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lib;

namespace {

struct KeywordCase {
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // only ASCII letters, digits and underscores, as GoogleTest demands.
    const char* name;
    QString text;
    QString expected;
};

class EncodeKeywordTest : public testing::TestWithParam<KeywordCase> {};

TEST_P(EncodeKeywordTest, keepsAsciiLettersAndDigitsOnly) {
    EXPECT_EQ(lib::enc::encodeKeyword(GetParam().text), GetParam().expected);
}

// Hyphen, full stop, underscore and tilde have cases of their own because QUrl::toPercentEncoding
// leaves them as they are by default, while here they must be escaped too. A blank becomes %20,
// not a plus sign. Other characters are escaped byte by byte from their UTF-8 form: the six
// letters of the Cyrillic word give twelve escapes, the first letter being %D0%BA.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeKeywordTest,
    testing::Values(KeywordCase{"lettersAndDigits", "Az09", "Az09"},
                    KeywordCase{"ampersandAndBlank", "R&D lead", "R%26D%20lead"},
                    KeywordCase{"cyrillic", QStringLiteral("кассир"), "%D0%BA%D0%B0%D1%81%D1%81%D0%B8%D1%80"},
                    KeywordCase{"blank", " ", "%20"}, KeywordCase{"hyphen", "-", "%2D"},
                    KeywordCase{"fullStop", ".", "%2E"}, KeywordCase{"underscore", "_", "%5F"},
                    KeywordCase{"tilde", "~", "%7E"}, KeywordCase{"plus", "+", "%2B"},
                    KeywordCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct Utf8Case {
    const char* name;
    // Built from a string literal without a length, so the data would end at the first zero byte;
    // a case with a zero byte inside has to pass its length.
    QByteArray bytes;
};

class FromUtf8Test : public testing::TestWithParam<Utf8Case> {};

// Qt's own decoder is the reference, with every character kept.
TEST_P(FromUtf8Test, decodesAsQtDoes) {
    const QByteArray& bytes = GetParam().bytes;
    // Stateless makes a sequence cut short at the end an error at once instead of keeping it for a
    // next call. ConvertInitialBom keeps a leading mark as U+FEFF, which the decoder would
    // otherwise drop.
    QStringDecoder qt(QStringDecoder::Utf8,
                      QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString expected = qt(bytes);
    EXPECT_EQ(lib::enc::fromUtf8Chars(bytes), expected);
    // The two functions differ only in the leading mark: fromUtf8 drops it, and in the decoded
    // text it is one character, hence mid(1). A mark further inside stays in both results.
    EXPECT_EQ(lib::enc::fromUtf8(bytes), bytes.startsWith("\xEF\xBB\xBF") ? expected.mid(1) : expected);
}

// C0 AF and E0 80 AF are a slash written in too many bytes, and ED A0 80 is the surrogate U+D800;
// UTF-8 allows none of them. EF BF BE and EF BF BF are well formed and stand for U+FFFE and
// U+FFFF. The literal in loneContinuation is split because the letter b is a hex digit and would
// be read as part of the \x96 escape.
INSTANTIATE_TEST_SUITE_P(Sequences, FromUtf8Test,
                         testing::Values(Utf8Case{"cyrillicAndTypography",
                                                  QStringLiteral("Личные качества: «да» — №1").toUtf8()},
                                         Utf8Case{"fourByteBetween", QStringLiteral("Ж😀Ж中").toUtf8()},
                                         Utf8Case{"leadingMark", "\xEF\xBB\xBFmark"},
                                         Utf8Case{"markInside", "a\xEF\xBB\xBF\xD0\x96"},
                                         Utf8Case{"loneContinuation", "a\x96"
                                                                      "b\xD0\x96"},
                                         Utf8Case{"overlongTwoBytes", "\xC0\xAF\xD0\x96"},
                                         Utf8Case{"overlongThreeBytes", "\xD0\x96\xE0\x80\xAF"},
                                         Utf8Case{"encodedSurrogate", "\xD0\x96\xED\xA0\x80z"},
                                         Utf8Case{"nonCharacters", "\xEF\xBF\xBE\xEF\xBF\xBF"},
                                         Utf8Case{"cutShortAtEnd", "\xD0\x96\xE2\x80"},
                                         Utf8Case{"leadThenAscii", "\xD0z"}, Utf8Case{"empty", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Cp1251Case {
    const char* name;
    QString text;
    QByteArray bytes;
    // Counts characters that became a question mark, not UTF-16 units: an emoji is two units but
    // counts once.
    qsizetype replaced;
};

class AppendCp1251Test : public testing::TestWithParam<Cp1251Case> {};

// The results file is its header and its lines appended one after another.
TEST_P(AppendCp1251Test, mapsEveryCharacterAndReplacesTheMissingOnesAfterWhatIsThere) {
    const Cp1251Case& c = GetParam();
    // Starts with bytes already in place, so a function that overwrote or cleared its output
    // instead of appending would fail every case.
    QByteArray out("\xC0;");
    const qsizetype replaced = lib::enc::appendCp1251(out, c.text);
    // Compared as hex so that a failure shows readable byte values instead of raw code page bytes.
    EXPECT_EQ(out.toHex(' '), ("\xC0;" + c.bytes).toHex(' '));
    EXPECT_EQ(replaced, c.replaced);
}

// A surrogate without its partner counts as one missing character, both before another letter and
// at the very end, where there is no next unit to look at. In the long case the ruble sign, the
// emoji and the Chinese character stand side by side and give three question marks, and the text
// after them is still converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendCp1251Test,
    testing::Values(Cp1251Case{"typography", QStringLiteral("Ёё№«»—"), "\xA8\xB8\xB9\xAB\xBB\x97", 0},
                    Cp1251Case{"euroSign", QStringLiteral("€"), "\x88", 0},
                    Cp1251Case{"rubleSign", QStringLiteral("100₽"), "100?", 1},
                    Cp1251Case{"emojiIsOneCharacter", QStringLiteral("a😀b"), "a?b", 1},
                    Cp1251Case{"chinese", QStringLiteral("中"), "?", 1},
                    Cp1251Case{"loneSurrogateInside", QString("a") + QChar(0xD83D) + u'b', "a?b", 1},
                    Cp1251Case{"loneSurrogateAtEnd", QString("a") + QChar(0xD83D), "a?", 1},
                    Cp1251Case{"goesOnAfterEachReplacement", QStringLiteral("Цена ₽😀中, ок"),
                               "\xD6\xE5\xED\xE0 ???, \xEE\xEA", 3},
                    Cp1251Case{"empty", "", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cp1251, everyDefinedByteRoundTrips) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        if (b != 0x98) // the one byte the code page leaves undefined
            all.append(static_cast<char>(b));
    }
    const QString text = lib::enc::fromCp1251(all);
    // Each of the 255 bytes, zero included, must become exactly one UTF-16 unit.
    EXPECT_EQ(text.size(), all.size());
    EXPECT_EQ(ToCp1251(text), all);
    EXPECT_EQ(lib::enc::fromCp1251("\x98"), QString(QChar::ReplacementCharacter));
}

TEST(SystemCodePage, convertsWithTheChosenCodePage) {
    // Seven characters, of which only the emoji is absent from Windows-1251. A hundred repeats
    // make a long input and exactly 100 replacements.
    const QString text = QStringLiteral("Ёлка 😀 ").repeated(100);
    {
        const ScopedSystemCodePage cp("UTF-8");
        // Starts at -1 so that the zero expected below proves the function stored a count.
        qsizetype replaced = -1;
        EXPECT_EQ(lib::enc::toSystemCodePage(text, &replaced), text.toUtf8());
        EXPECT_EQ(replaced, 0);
        EXPECT_EQ(lib::enc::fromSystemCodePage(text.toUtf8()), text);
    }
    // Made after the inner block has ended, so the first guard has already restored the former
    // page and this one saves that page, not UTF-8.
    const ScopedSystemCodePage cp("WINDOWS-1251");
    qsizetype replaced = -1;
    EXPECT_EQ(lib::enc::toSystemCodePage(text, &replaced), ToCp1251(text));
    EXPECT_EQ(replaced, 100);
    EXPECT_EQ(lib::enc::fromSystemCodePage("\xA8\xEB\xEA\xE0"), QStringLiteral("Ёлка"));
}

// Works without a guard, since the reset by an empty name is itself under test. It relies on the
// page at the start being the locale's own, which holds as long as other tests put back what they
// change.
TEST(SystemCodePage, emptyNameRestoresTheLocaleCodePageAndUnknownNamesAreRefused) {
    const QByteArray initial = lib::enc::systemCodePage();
    lib::enc::setSystemCodePage("WINDOWS-1251");
    EXPECT_EQ(lib::enc::systemCodePage(), "WINDOWS-1251");
    lib::enc::setSystemCodePage({});
    EXPECT_EQ(lib::enc::systemCodePage(), initial);
    // The refusal must come before anything is changed: the page read afterwards is still the
    // initial one.
    EXPECT_THROW(lib::enc::setSystemCodePage("NO-SUCH-CODE-PAGE"), Failure);
    EXPECT_EQ(lib::enc::systemCodePage(), initial);
}

struct DecodeCase {
    const char* name;
    QByteArray systemCodePage;
    QByteArray bytes;
    QString expected;
};

class DecodeTextFileTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextFileTest, picksTheEncoding) {
    const DecodeCase& c = GetParam();
    // Has to be set before decoding, because for bytes without a mark the result can depend on the
    // system code page.
    const ScopedSystemCodePage cp(c.systemCodePage);
    EXPECT_EQ(lib::enc::decodeTextFile(c.bytes), c.expected);
}

// A mark wins over the system page: the UTF-8 and little-endian cases run under Windows-1251 and
// still decode by their mark. In little-endian order 01 04 is U+0401, and in big-endian order the
// same letter is 04 01. Without a mark on a UTF-8 system, A8 E6 cannot be UTF-8, as A8 is a
// continuation byte with no lead, so the text is read as Windows-1251.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTextFileTest,
    testing::Values(
        DecodeCase{"utf8Mark", "WINDOWS-1251", "\xEF\xBB\xBF\xD0\x81\xD0\xB6", QStringLiteral("Ёж")},
        DecodeCase{"utf16LittleEndianMark", "WINDOWS-1251", QByteArray("\xFF\xFE\x01\x04\x36\x04", 6),
                   QStringLiteral("Ёж")},
        DecodeCase{"utf16BigEndianMark", "UTF-8", QByteArray("\xFE\xFF\x04\x01\x04\x36", 6),
                   QStringLiteral("Ёж")},
        DecodeCase{"utf8WithoutMark", "UTF-8", "\xD0\x81\xD0\xB6\r\n", QStringLiteral("Ёж\r\n")},
        DecodeCase{"windowsFileOnUtf8System", "UTF-8", "\xA8\xE6=1\r\n", QStringLiteral("Ёж=1\r\n")},
        DecodeCase{"windows1251System", "WINDOWS-1251", "\xA8\xE6", QStringLiteral("Ёж")},
        DecodeCase{"empty", "UTF-8", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinesCase {
    const char* name;
    QString text;
    QStringList lines;
};

class SplitLinesTest : public testing::TestWithParam<LinesCase> {};

TEST_P(SplitLinesTest, splitsAtEveryKindOfLineBreak) {
    EXPECT_EQ(lib::enc::splitLines(GetParam().text), GetParam().lines);
}

// CR LF counts as one break, while two CRs in a row are two breaks with an empty line between
// them. A break at the end closes the last line and opens no new one, so "a\n\n" gives two lines,
// not three. Empty text gives no lines at all, but a lone break gives one empty line.
INSTANTIATE_TEST_SUITE_P(Cases, SplitLinesTest,
                         testing::Values(LinesCase{"mixedBreaks", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                                         LinesCase{"finalBreak", "a\r\n", {"a"}},
                                         LinesCase{"emptyLineBeforeFinalBreak", "a\n\n", {"a", ""}},
                                         LinesCase{"breakOnly", "\r\n", {""}},
                                         LinesCase{"carriageReturnsTwice", "a\r\rb", {"a", "", "b"}},
                                         LinesCase{"noBreak", "a", {"a"}}, LinesCase{"empty", "", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeTextFile, endsEveryLineWithCrLfInTheSystemCodePageWithoutMark) {
    {
        const ScopedSystemCodePage cp("WINDOWS-1251");
        // The empty line in the middle leaves two CR LF pairs in a row, and the ruble sign,
        // missing from Windows-1251, becomes a question mark.
        EXPECT_EQ(lib::enc::encodeTextFile({QStringLiteral("Ёж"), "", "b₽"}), "\xA8\xE6\r\n\r\nb?\r\n");
    }
    const ScopedSystemCodePage cp("UTF-8");
    EXPECT_EQ(lib::enc::encodeTextFile({QStringLiteral("Ёж")}), "\xD0\x81\xD0\xB6\r\n");
    EXPECT_EQ(lib::enc::encodeTextFile({}), "");
}

class TextFileTest : public testing::Test {
protected:
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Reads without the Text flag, so CR LF reaches the comparison unchanged on every platform. A
    // file that can't be opened looks the same as an empty one.
    static QByteArray bytesOf(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    // Created anew for each test and removed with its contents when the fixture is destroyed.
    QTemporaryDir dir_;
};

TEST_F(TextFileTest, writeReplacesTheFileAndReadGivesTheLinesBack) {
    const ScopedSystemCodePage cp("WINDOWS-1251");
    const QString file = path("selected.txt");
    // Earlier content under the same name; had the second write appended, these lines would stand
    // in front of the expected bytes.
    lib::enc::writeTextFileLines(file, {"old", "old", "old"});
    const QStringList lines{QStringLiteral("Продавец=17"), QStringLiteral("Кассир=42")};
    lib::enc::writeTextFileLines(file, lines);

    EXPECT_EQ(bytesOf(file), "\xCF\xF0\xEE\xE4\xE0\xE2\xE5\xF6=17\r\n\xCA\xE0\xF1\xF1\xE8\xF0=42\r\n");
    EXPECT_EQ(lib::enc::readTextFileLines(file), lines);
}

TEST_F(TextFileTest, writeIntoAMissingFolderRaisesFailureNamingTheFileInRussian) {
    // The folder in this path is not created beforehand, so the file can't be opened for writing.
    const QString file = path("missing/proxy.txt");
    try {
        lib::enc::writeTextFileLines(file, {"127.0.0.1:3128"});
        // Reached only when nothing was thrown; FAIL returns from the test, so the checks after
        // the catch block are skipped.
        FAIL() << "no failure raised";
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.text().contains(file)) << failure.what();
        EXPECT_TRUE(failure.text().startsWith(QStringLiteral("Не удалось создать файл"))) << failure.what();
    }
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(TextFileTest, readOfAMissingFileRaisesFailureNamingTheFileInRussian) {
    const QString file = path("cats.html");
    try {
        lib::enc::readTextFileLines(file);
        FAIL() << "no failure raised";
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.text().contains(file)) << failure.what();
        EXPECT_TRUE(failure.text().startsWith(QStringLiteral("Не удалось открыть файл"))) << failure.what();
    }
}

// A proxy with its password is written for its owner's eyes only, from the first byte.
TEST_F(TextFileTest, anOwnerOnlyFileIsNeverReadableByOthers) {
    const QString file = path("proxy.txt");
    lib::enc::writeTextFileLines(file, {"ivan:secret@10.0.0.1:3128"}, lib::enc::FileAccess::OwnerOnly);
    // Masks out the owner's bits, which may vary, and expects none of the read and write bits of
    // group and others.
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(lib::enc::readTextFileLines(file), QStringList{"ivan:secret@10.0.0.1:3128"});
}

} // namespace
