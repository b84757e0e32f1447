// A vacancy's contacts on any input: the description's HTML read as text, the
// scan for where a number can be, the phone library's matcher over what the
// scan found and the e-mail pattern. The input is the description's HTML in
// UTF-8, then after a NUL byte the card's address and its phones, one a line.
// The phones found are held against the library's matcher over the whole text.
#include "fuzz/fuzz_check.h"
#include "tests/contacts/library.h"

#include "contacts/description.h"
#include "contacts/finder.h"
#include "contacts/stretches.h"

#include <QRegularExpression>
#include <QSet>

#include <cstdint>
#include <memory>

using namespace contacts;

namespace {

bool IsE164(const QString& number) {
    if (number.size() < 2 || number.front() != u'+')
        return false;
    for (qsizetype i = 1; i < number.size(); ++i)
        if (number[i] < u'0' || number[i] > u'9')
            return false;
    return true;
}

// The text with every character not fit for interchange (controls but tab,
// line feed, form feed and carriage return; noncharacters) made a blank: the
// library reads nothing at all from a text holding one, where the finder still
// reads the windows without one.
QString Interchangeable(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const bool control =
            (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\f' && c != u'\r') || (c >= 0x7F && c <= 0x9F);
        const bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
        if (control || nonCharacter)
            text.replace(i, pair ? 2 : 1, QString(pair ? 2 : 1, u' '));
        if (pair)
            ++i;
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    const QString html = QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
    QStringList cardPhones = nul < 0 ? QStringList() : QString::fromUtf8(bytes.mid(nul + 1)).split(u'\n');
    const QString cardEmail = cardPhones.isEmpty() ? QString() : cardPhones.takeFirst();

    // The windows the library reads: in the text, in order and apart, each
    // holding its stretches.
    const QString text = DescriptionText(html);
    qsizetype last = -1;
    for (const PhoneWindow& window : PhoneWindows(text)) {
        FUZZ_CHECK(last < window.start && window.start <= window.end && window.end <= text.size());
        last = window.end;
        FUZZ_CHECK(!window.stretches.isEmpty());
        for (const Stretch& stretch : window.stretches)
            FUZZ_CHECK(window.start <= stretch.start && stretch.start < stretch.end &&
                       stretch.end <= window.end);
    }

    // The matcher over the whole text finds nothing the finder misses (but
    // for a registration number after its label), and the finder nothing the
    // matcher would not find there or with one line break read as a space;
    // held on a text the library reads at all.
    ContactFinder fresh;
    const QString clean = Interchangeable(text);
    const QStringList numbers = testlib::Numbers(fresh.phones(clean));
    for (const QString& number : testlib::MatcherNumbers(clean, false))
        FUZZ_CHECK(numbers.contains(number));
    const QStringList whole = testlib::MatcherNumbers(clean);
    for (const QString& number : numbers) {
        if (whole.contains(number))
            continue;
        bool joined = false;
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
        for (auto at = lineBreak.globalMatch(clean); !joined && at.hasNext();) {
            const QRegularExpressionMatch m = at.next();
            joined =
                testlib::MatcherNumbers(QString(clean).replace(m.capturedStart(), m.capturedLength(), u' '))
                    .contains(number);
        }
        FUZZ_CHECK(joined);
    }

    const VacancyContacts found = fresh.find(cardPhones, cardEmail, html, true);
    QSet<QString> once;
    for (const Phone& phone : found.phones) {
        if (phone.checked()) {
            FUZZ_CHECK(IsE164(phone.e164));
            FUZZ_CHECK(!phone.international.isEmpty());
            FUZZ_CHECK(!once.contains(phone.e164));
            once.insert(phone.e164);
        } else {
            // Only a card's phone can be one the library refused.
            FUZZ_CHECK(phone.source == PhoneSource::Card);
        }
    }
    for (const QString& address : found.descriptionEmails)
        FUZZ_CHECK_EQ(address.count(u'@'), 1);

    // A finder that has read other inputs before, as one run's finder has,
    // finds the same; dropped now and then so that its caches stay small.
    static std::unique_ptr<ContactFinder> shared;
    static int asked = 0;
    if (!shared || ++asked % 10000 == 0)
        shared = std::make_unique<ContactFinder>();
    const VacancyContacts again = shared->find(cardPhones, cardEmail, html, true);
    FUZZ_CHECK(again.phones == found.phones);
    FUZZ_CHECK_EQ(again.descriptionEmails, found.descriptionEmails);
    return 0;
}
