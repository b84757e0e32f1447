// Vacancies as a run keeps them, given by the values an employer's row is
// made of, and a run's worth of them whose employers' rows hold every case.
#pragma once

#include "contacts/phones.h"
#include "scraper/columns.h"

#include <QString>

namespace testing_rows {

// The phones as the record's list holds them.
inline QString PhoneList(const QList<contacts::Phone>& phones) {
    return contacts::EncodePhones(phones);
}

struct Vacancy {
    const char* company = "";
    const char* companyId = "";
    const char* vacancyId = "";
    const char* title = "";
    const char* added = "";
    const char* contact = "";
    const char* email = "";
    const char* descrEmails = "";
    QString phoneList{};
    const char* page = nullptr; // none: the board's page of the id, if any
};

// A vacancy's row; the values no employer's row reads say whose they are.
inline void Add(scraper::ColumnLists& rows, const Vacancy& v) {
    for (const scraper::Column& c : scraper::kColumns)
        (rows.*c.list).append(QStringLiteral("%1 of %2").arg(QLatin1StringView(c.stored), v.vacancyId));
    const auto set = [&](QStringList scraper::ColumnLists::*list, const QString& value) {
        (rows.*list).last() = value;
    };
    using L = scraper::ColumnLists;
    const QString id = QString::fromUtf8(v.companyId);
    set(&L::Data_Company, QString::fromUtf8(v.company));
    set(&L::Data_CompanyId, id);
    set(&L::Data_CompanyUrl, v.page         ? QString::fromUtf8(v.page)
                             : id.isEmpty() ? QString()
                                            : QStringLiteral("https://trudomir.example/company/view/") + id);
    set(&L::Data_VacID, QString::fromUtf8(v.vacancyId));
    set(&L::Data_VacName, QString::fromUtf8(v.title));
    set(&L::Data_Added, QString::fromUtf8(v.added));
    set(&L::Data_Contact, QString::fromUtf8(v.contact));
    set(&L::Data_Email, QString::fromUtf8(v.email));
    set(&L::Data_DescrEmails, QString::fromUtf8(v.descrEmails));
    set(&L::Data_PhoneList, v.phoneList);
}

using contacts::PhoneSource;
inline const contacts::Phone kMobile{"+7 916 123-45-67", "+7 916 123-45-67", "+79161234567", "мобильный"};
inline const contacts::Phone kMobileAsWritten{"8 (916) 123-45-67", "+7 916 123-45-67", "+79161234567",
                                              "мобильный", PhoneSource::Description};
inline const contacts::Phone kTollFree{"8 800 555-35-35", "+7 800 555-35-35", "+78005553535", "бесплатный",
                                       PhoneSource::Description};
inline const contacts::Phone kNoType{"+7 495 000-00-00", "+7 495 000-00-00", "+74950000000", {}};
inline const contacts::Phone kUnchecked{"12-34", {}, {}, {}};

// A run's rows: an employer whose name changed, with repeated and missing
// vacancy ids, contacts, e-mails and phones given twice in other forms, an
// unchecked phone, dates that are none and more titles than a row names; one
// without an id, grouped by name, beside one of the same name with an id; and
// employers of one vacancy whose names sort by their characters' codes.
inline scraper::ColumnLists EmployersFixture() {
    scraper::ColumnLists rows;
    const auto add = [&](const Vacancy& v) { Add(rows, v); };
    add({.company = "Ромашка",
         .companyId = "10",
         .vacancyId = "101",
         .title = "Кассир",
         .added = "15.12.2026",
         .contact = " Анна ",
         .email = "HR@Romashka.ru",
         .descrEmails = "hr@romashka.ru; job@romashka.ru",
         .phoneList = PhoneList({kMobile, kUnchecked})});
    add({.company = "ИП Иванов",
         .vacancyId = "201",
         .title = "Водитель",
         .added = "10.12.2026",
         .contact = "Иванов",
         .email = "ivanov@mail.ru"});
    add({.company = "Ромашка",
         .companyId = "10",
         .vacancyId = "102",
         .title = "Кассир",
         .added = "01.02.2025",
         .contact = "Анна",
         .email = "null",
         .phoneList = PhoneList({kMobileAsWritten, kTollFree})});
    add({.company = "Альфа",
         .companyId = "9",
         .vacancyId = "601",
         .title = "Охранник",
         .added = "00.01.2026"});
    add({.company = "ООО «Ромашка»",
         .companyId = "10",
         .vacancyId = "101",
         .title = "Продавец",
         .added = "29.02.2026",
         .contact = "null",
         .email = "Job@ROMASHKA.ru",
         .descrEmails = "Иван@почта.рф",
         .phoneList = PhoneList({kUnchecked, kNoType})});
    add({.company = "ИП Иванов",
         .companyId = "11",
         .vacancyId = "301",
         .title = "Бухгалтер",
         .added = "29.02.2026",
         .phoneList = PhoneList({kMobile})});
    add({.company = "ООО «Ромашка»",
         .companyId = "10",
         .vacancyId = "null",
         .title = "null",
         .added = "null",
         .contact = "\u00a0Олег\t",
         .descrEmails = "ИВАН@почта.рф",
         .phoneList = QStringLiteral("[{\"written\":")});
    add({.company = "Zeta", .companyId = "7", .vacancyId = "401", .title = "Уборщик", .added = "01.01.0000"});
    add({.company = "ООО «Ромашка»",
         .companyId = "10",
         .title = "Грузчик",
         .added = "2026-12-01",
         .phoneList = QStringLiteral("{\"written\":\"1\"}")});
    add({.company = "ИП Иванов",
         .vacancyId = "202",
         .title = "Водитель",
         .added = "11.12.2026",
         .contact = "Иванов",
         .email = "IVANOV@mail.ru"});
    add({.company = "Ёлка", .companyId = "8", .vacancyId = "501", .title = "Ёлочник", .added = "5.12.2026"});
    add({.company = "Альфа", .companyId = "12", .vacancyId = "602", .title = "Сторож"});
    add({.company = "ИП Иванов",
         .companyId = "11",
         .vacancyId = "302",
         .title = "Бухгалтер",
         .phoneList = PhoneList({kMobileAsWritten})});
    add({.company = "Альфа", .vacancyId = "603", .title = "Садовник"});
    add({.company = "ООО «Ромашка»",
         .companyId = "10",
         .vacancyId = "103",
         .title = "Повар",
         .added = "31.12.2026"});
    add({.company = "ООО «Ромашка»", .companyId = "10", .vacancyId = "104", .title = "Мойщик"});
    add({.company = "ООО «Ромашка»", .companyId = "10", .vacancyId = "105", .title = "Курьер"});
    add({.company = "ООО «Ромашка»",
         .companyId = "10",
         .vacancyId = "106",
         .title = "Кассир",
         .page = "https://trudomir.example/company/view/10?v=2"});
    return rows;
}

} // namespace testing_rows
