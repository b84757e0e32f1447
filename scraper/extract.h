// Reading one vacancy item of a result page into the values of a record, and
// the card's contact values. Pure functions.
#pragma once

#include "lib/json.h"

#include <QString>
#include <QStringList>

namespace scraper {

struct VacancyRecord {
    QString VacUrl, Cats, VacName, Company, Salary, VacID, Added, Refreshed, Views, BusyType, Place, Descr,
        PersonalTraits, Contact, Email, Site, Phones;
    // Kept beside the results file's values for the workbook and the store:
    // the employer's id on the board and its page there, every phone of the
    // vacancy as the phone library reads it (contacts::EncodePhones), and the
    // e-mails its description gives that the card did not ("; " between).
    QString CompanyId, CompanyUrl, PhoneList, DescrEmails;
};

// The notice that stands in the phones column when cards are not opened.
inline const QString kPhonesNotice = QStringLiteral("Галочка 'заходить в карточки' отключена");

// "YYYY-MM-DD..." becomes "DD.MM.YYYY"; any other text stays as it is.
QString ReformatDate(const QString& text);

// CR LF pairs to "<br>", double quotes to "&quot;", "&amp;" to "&".
QString CleanDescription(const QString& text);

// The text after "Личные качества:" up to the next "</" (or the end).
QString CutPersonalTraits(const QString& cleanedDescription);

// Every value read from the item itself (all but the contact values).
VacancyRecord ReadVacancyItem(const lib::json::Value& item, const QString& siteRoot);

// Contact person, e-mail, site and phones from the item or the card vacancy;
// returns the phones one by one, as the source gives them.
QStringList ReadContactValues(VacancyRecord& record, const lib::json::Value& contactSource);

// Element 0 of the card's "vacancies" array, or none.
lib::json::Value CardVacancy(const lib::json::Value& cardRoot);

// Lower case character by character, so the length never changes.
QString LowerPerChar(const QString& text);

} // namespace scraper
