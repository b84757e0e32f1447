// A vacancy's phone as the results and the store keep it.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace contacts {

enum class PhoneSource { Card, Description };

struct Phone {
    QString written;       // as the card or the description gave it
    QString international; // "+7 916 123-45-67"; empty when the number was not accepted
    QString e164;          // "+79161234567"; empty likewise
    QString type;          // "мобильный", "городской", ...; empty when unknown
    PhoneSource source = PhoneSource::Card;

    bool checked() const { return !e164.isEmpty(); }
    // The international form, or the written one marked as not checked.
    QString shown() const;
    bool operator==(const Phone&) const = default;
};

// Compact JSON array of {"written","international","e164","type","source":"card"|"description"},
// the form the results' hidden column and the store hold (the store reads it with json_each).
QString EncodePhones(const QList<Phone>& phones);
// The phones of EncodePhones' text; an empty or malformed text gives none.
QList<Phone> DecodePhones(QStringView text);

} // namespace contacts
