// The phone library's own answers, which the finder's are checked against.
#pragma once

#include "contacts/phones.h"
#include "contacts/requisites.h"

#include <QString>
#include <QStringList>

#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <limits>
#include <ostream>

namespace contacts {

inline void PrintTo(const Phone& phone, std::ostream* os) {
    *os << "{" << phone.written.toStdString() << " | " << phone.international.toStdString() << " | "
        << phone.e164.toStdString() << " | " << phone.type.toStdString() << " | "
        << (phone.source == PhoneSource::Card ? "card" : "description") << "}";
}

} // namespace contacts

namespace testlib {

// E.164 of every number the library's matcher finds in the whole text (valid
// numbers, Russia for those without a country code), each once, in text order;
// without labelled, not those written right after a registration label.
inline QStringList MatcherNumbers(const QString& text, bool labelled = true) {
    using namespace i18n::phonenumbers;
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    const std::string utf8 = text.toStdString();
    PhoneNumberMatcher matcher(util, utf8, "RU", PhoneNumberMatcher::VALID, std::numeric_limits<int>::max());
    QStringList numbers;
    while (matcher.HasNext()) {
        PhoneNumberMatch match;
        matcher.Next(&match);
        if (!labelled &&
            contacts::AfterRegistrationLabel(text, QString::fromUtf8(utf8.data(), match.start()).size()))
            continue;
        std::string e164;
        util.Format(match.number(), PhoneNumberUtil::E164, &e164);
        if (!numbers.contains(QString::fromStdString(e164)))
            numbers.append(QString::fromStdString(e164));
    }
    return numbers;
}

inline QStringList Numbers(const QList<contacts::Phone>& phones) {
    QStringList numbers;
    for (const contacts::Phone& phone : phones)
        numbers.append(phone.e164);
    return numbers;
}

} // namespace testlib
