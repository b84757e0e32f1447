// A vacancy's phones and e-mail addresses: its card's, read by the phone
// library, and those its description adds.
#pragma once

#include "contacts/phones.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace contacts {

struct VacancyContacts {
    QList<Phone> phones;           // the card's first, then those of the description the card did not give
    QStringList descriptionEmails; // the description's addresses the card did not give
};

// Asks the phone library and keeps its answers for the run: the same written
// number, or the same part of a description, is asked about once. One per
// run; not to be shared between threads.
class ContactFinder {
public:
    // A card's phone as the library reads it, numbers without a country code
    // as Russian ones ("8 (916) 123-45-67"). One the library does not accept
    // keeps its written text (blanks trimmed) and nothing else.
    Phone normalise(const QString& written);

    // The phones the library finds in a plain text (Russia for numbers without
    // a country code, only valid numbers), each number once, in the order of
    // the text, their source the description. A number broken over two lines
    // between its digit groups, where neither line alone has one, is read as
    // if the line break were a space (editors wrap long lines). A number
    // written right after a registration label ("ИНН 7751774931") is that
    // registration number, and left out.
    QList<Phone> phones(QStringView text);

    // The card's phones read by normalise() (texts without a digit left out,
    // each number once, unaccepted ones once per written text), and with
    // fromDescription the phones and addresses of the HTML description that
    // the card did not give (numbers compared in E.164, addresses in any
    // letter case against cardEmail).
    VacancyContacts find(const QStringList& cardPhones, const QString& cardEmail,
                         const QString& descriptionHtml, bool fromDescription);

private:
    // A number the library found in a part of a text, where it starts there.
    struct Found {
        qsizetype start = 0;
        qsizetype length = 0;
        Phone phone;
    };
    const QList<Found>& matches(const QString& window);

    QHash<QString, Phone> normalised_;     // by written text
    QHash<QString, QList<Found>> windows_; // by the text read
    QHash<QString, Phone> numbers_;        // by E.164 and extension
};

} // namespace contacts
