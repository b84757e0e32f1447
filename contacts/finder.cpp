/*
 * Gathers the contacts of a vacancy, giving the card's precedence over the description's. Card
 * values are parsed whole, while a description is first cut into windows around likely numbers,
 * and only those are searched by the phone library. Three caches save repeated work: one by a
 * card's written text, one by window text, and one by number, which both routes share. Matches
 * carry positions, so they can be checked against registration labels, sorted into text order and
 * only then rid of repeats.
 */
#include "contacts/finder.h"

#include "contacts/description.h"
#include "contacts/emails.h"
#include "contacts/requisites.h"
#include "contacts/stretches.h"
#include "lib/textutil.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <limits>
#include <string>

namespace contacts {

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

// Numbers written without a country code are Russian.
const std::string kRegion = "RU";

const PhoneNumberUtil& util() {
    return *PhoneNumberUtil::GetInstance();
}

QString typeWord(PhoneNumberUtil::PhoneNumberType type) {
    switch (type) {
    case PhoneNumberUtil::FIXED_LINE:
        return QStringLiteral("городской");
    case PhoneNumberUtil::MOBILE:
        return QStringLiteral("мобильный");
    case PhoneNumberUtil::FIXED_LINE_OR_MOBILE:
        return QStringLiteral("городской или мобильный");
    case PhoneNumberUtil::TOLL_FREE:
        return QStringLiteral("бесплатный");
    case PhoneNumberUtil::PREMIUM_RATE:
        return QStringLiteral("платный");
    case PhoneNumberUtil::SHARED_COST:
        return QStringLiteral("с разделённой оплатой");
    case PhoneNumberUtil::VOIP:
        return QStringLiteral("IP-телефония");
    case PhoneNumberUtil::PERSONAL_NUMBER:
        return QStringLiteral("персональный");
    case PhoneNumberUtil::PAGER:
        return QStringLiteral("пейджер");
    case PhoneNumberUtil::UAN:
        return QStringLiteral("единый номер");
    case PhoneNumberUtil::VOICEMAIL:
        return QStringLiteral("голосовая почта");
    // An unknown type gives an empty word; the phone still counts as checked, since that rests on
    // its E.164 form.
    case PhoneNumberUtil::UNKNOWN:
        break;
    }
    return {};
}

// The phone of number, as written, with its international form and type
// taken from read when the same number was read before in another writing
// (the two cost the library some 20 µs a number).
Phone phoneOf(const PhoneNumber& number, const QString& written, PhoneSource source,
              QHash<QString, Phone>& read) {
    std::string e164;
    util().Format(number, PhoneNumberUtil::E164, &e164);
    const QString extension = QString::fromStdString(number.extension());
    // E.164 has no extension, so it is added to the key: "+79161234567;12" and "+79161234567;" are
    // separate entries with different shown forms.
    const QString key = QString::fromStdString(e164) + u';' + extension;
    auto known = read.find(key);
    if (known == read.end()) {
        // The library writes an extension as " ext. 12"; ours is Russian.
        PhoneNumber withoutExtension = number;
        // Cleared on a copy, so that the library adds no extension of its own and number stays
        // whole for its type.
        withoutExtension.clear_extension();
        std::string international;
        util().Format(withoutExtension, PhoneNumberUtil::INTERNATIONAL, &international);
        QString shown = QString::fromStdString(international);
        if (!extension.isEmpty())
            shown += QStringLiteral(" доб. ") + extension;
        // written stays empty in the cached entry, because it belongs to one occurrence and not to
        // the number.
        known = read.insert(
            key, Phone{{}, shown, QString::fromStdString(e164), typeWord(util().GetNumberType(number))});
    }
    // A copy, so that setting the text and source of this occurrence leaves the cached entry
    // alone.
    Phone phone = *known;
    phone.written = written;
    phone.source = source;
    return phone;
}

// Ranges are half-open: [0, 5) and [5, 9) only touch and do not overlap.
bool overlaps(qsizetype start, qsizetype end, qsizetype otherStart, qsizetype otherEnd) {
    return start < otherEnd && otherStart < end;
}

// QChar::isDigit() also takes the decimal digits of other scripts.
bool hasDigit(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// Adds key unless there; true when it was not.
bool addNew(QStringList& keys, const QString& key) {
    if (keys.contains(key))
        return false;
    keys.append(key);
    return true;
}

} // namespace

Phone ContactFinder::normalise(const QString& written) {
    const QString trimmed = lib::TrimBlanks(written);
    if (const auto known = normalised_.constFind(trimmed); known != normalised_.cend())
        return *known;
    // What is returned if parsing or validation fails: the written text with an empty E.164 form,
    // so checked() is false.
    Phone phone;
    phone.written = trimmed;
    PhoneNumber number;
    if (util().Parse(trimmed.toStdString(), kRegion, &number) == PhoneNumberUtil::NO_PARSING_ERROR &&
        util().IsValidNumber(number))
        phone = phoneOf(number, trimmed, PhoneSource::Card, numbers_);
    // Refused texts are cached too, so they are not parsed again.
    normalised_.insert(trimmed, phone);
    return phone;
}

// The reference points into windows_, so it must not be held across another call, which may insert
// and move the entries.
const QList<ContactFinder::Found>& ContactFinder::matches(const QString& window) {
    if (const auto known = windows_.constFind(window); known != windows_.cend())
        return *known;
    const std::string utf8 = window.toStdString();
    // VALID drops candidates that are not valid numbers, and the largest int as the limit on tries
    // keeps many such candidates from ending the search early.
    PhoneNumberMatcher matcher(util(), utf8, kRegion, PhoneNumberMatcher::VALID,
                               std::numeric_limits<int>::max());
    QList<Found> found;
    while (matcher.HasNext()) {
        PhoneNumberMatch match;
        if (!matcher.Next(&match))
            break;
        // The library counts bytes of UTF-8.
        const qsizetype start = QString::fromUtf8(utf8.data(), match.start()).size();
        const QString raw = QString::fromStdString(match.raw_string());
        found.append(
            Found{start, raw.size(), phoneOf(match.number(), raw, PhoneSource::Description, numbers_)});
    }
    return *windows_.insert(window, std::move(found));
}

QList<Phone> ContactFinder::phones(QStringView text) {
    struct Placed {
        qsizetype at;
        Phone phone;
    };
    QList<Placed> placed;
    // The label is looked for in the whole text, as the window may begin after it. Leaving a
    // labelled number out here, before repeats are removed, keeps the same number when it also
    // stands elsewhere without a label.
    const auto place = [&](qsizetype at, const Phone& phone) {
        if (!AfterRegistrationLabel(text, at))
            placed.append(Placed{at, phone});
    };
    for (const PhoneWindow& window : PhoneWindows(text)) {
        const QString windowText = text.sliced(window.start, window.end - window.start).toString();
        // A copy: asking about a joined text below may grow the cache.
        const QList<Found> found = matches(windowText);
        for (const Found& f : found)
            place(window.start + f.start, f.phone);
        for (const Stretch& stretch : window.stretches) {
            if (stretch.lineBreak < 0)
                continue;
            // Stretch positions count from the start of the text, those of matches from the start
            // of the window.
            const qsizetype start = stretch.start - window.start;
            const qsizetype end = stretch.end - window.start;
            // A stretch that already gave a number is not joined, or digits of the next line could
            // be drawn into another reading.
            if (std::any_of(found.begin(), found.end(), [&](const Found& f) {
                    return overlaps(f.start, f.start + f.length, start, end);
                }))
                continue;
            QString joined = windowText;
            joined.replace(stretch.lineBreak - window.start, stretch.lineBreakLength, u' ');
            // One space replaces the whole break, so CR LF shortens the text by one. For "8
            // 916\r\n123-45-67" at 2, end is 18 and joinedEnd 17.
            const qsizetype joinedEnd = end - (stretch.lineBreakLength - 1);
            for (const Found& f : QList<Found>(matches(joined)))
                if (overlaps(f.start, f.start + f.length, start, joinedEnd))
                    place(window.start + f.start, f.phone);
        }
    }
    // Numbers from joined lines were appended after the window's own, so text order has to be
    // restored before the first writing of each number is chosen.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.at < b.at; });
    QList<Phone> phones;
    QStringList numbers;
    for (const Placed& p : placed)
        if (addNew(numbers, p.phone.e164))
            phones.append(p.phone);
    return phones;
}

VacancyContacts ContactFinder::find(const QStringList& cardPhones, const QString& cardEmail,
                                    const QString& descriptionHtml, bool fromDescription) {
    VacancyContacts contacts;
    QStringList numbers;
    QStringList uncheckedTexts;
    for (const QString& value : cardPhones) {
        if (!hasDigit(value))
            continue;
        const Phone phone = normalise(value);
        // Accepted numbers are compared in E.164, so "8 916 123-45-67" and "+7 916 123-45-67" are
        // one; refused texts have no such form and are compared as written.
        if (phone.checked() ? addNew(numbers, phone.e164) : addNew(uncheckedTexts, phone.written))
            contacts.phones.append(phone);
    }
    if (!fromDescription || descriptionHtml.isEmpty())
        return contacts;
    const QString text = DescriptionText(descriptionHtml);
    for (const Phone& phone : phones(text))
        if (addNew(numbers, phone.e164))
            contacts.phones.append(phone);
    const QStringList addresses = FindEmails(text);
    if (addresses.isEmpty())
        return contacts;
    // Holds the card's field as a whole and, below, each address found in it, so a field with
    // several addresses or a name beside one still matches.
    QStringList known{lib::TrimBlanks(cardEmail).toCaseFolded()};
    for (const QString& address : FindEmails(cardEmail))
        known.append(address.toCaseFolded());
    for (const QString& address : addresses)
        if (addNew(known, address.toCaseFolded()))
            contacts.descriptionEmails.append(address);
    return contacts;
}

} // namespace contacts
