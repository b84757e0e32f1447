// The columns of a run, described once: the record's member, the job's list,
// the results file's header, whether "null" is written empty and the store's
// column. The job's appends, the results file's header and rows, the store's
// schema, insert and load, and the tests all walk this table.
#pragma once

#include "scraper/extract.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <string_view>

namespace scraper {

// One entry per kept vacancy in every list, in the board's order; entry i of
// every list belongs to the same vacancy.
struct ColumnLists {
    QStringList Data_VacUrl, Data_Cats, Data_VacName, Data_Company, Data_Salary, Data_VacID, Data_Added,
        Data_Refreshed, Data_Views, Data_BusyType, Data_Place, Data_Descr, Data_PersonalTraits, Data_Contact,
        Data_Email, Data_Site, Data_Phones, Data_CompanyId, Data_CompanyUrl, Data_PhoneList, Data_DescrEmails;
};

struct Column {
    QString VacancyRecord::*member;
    QStringList ColumnLists::*list;
    QStringView header;      // empty for a column the results file leaves out
    bool nullToEmpty;        // "null" written as an empty field
    std::string_view stored; // the store's column

    bool exported() const { return !header.isEmpty(); }
};

inline constexpr std::array<Column, 21> kColumns{{
    {&VacancyRecord::VacUrl, &ColumnLists::Data_VacUrl, u"URL", false, "url"},
    {&VacancyRecord::Cats, &ColumnLists::Data_Cats, {}, false, "categories"},
    {&VacancyRecord::VacName, &ColumnLists::Data_VacName, u"Вакансия", false, "title"},
    {&VacancyRecord::Company, &ColumnLists::Data_Company, u"Компания", false, "company"},
    {&VacancyRecord::Salary, &ColumnLists::Data_Salary, u"Зарплата", false, "salary"},
    {&VacancyRecord::VacID, &ColumnLists::Data_VacID, u"Вакансия №", false, "vacancy_id"},
    {&VacancyRecord::Added, &ColumnLists::Data_Added, u"Добавлена", false, "added"},
    {&VacancyRecord::Refreshed, &ColumnLists::Data_Refreshed, u"Обновлена", false, "refreshed"},
    {&VacancyRecord::Views, &ColumnLists::Data_Views, {}, false, "views"},
    {&VacancyRecord::BusyType, &ColumnLists::Data_BusyType, u"Занятость", false, "employment"},
    {&VacancyRecord::Place, &ColumnLists::Data_Place, u"Место работы", true, "place"},
    {&VacancyRecord::Descr, &ColumnLists::Data_Descr, u"Описание", false, "description"},
    {&VacancyRecord::PersonalTraits, &ColumnLists::Data_PersonalTraits, u"Личные качества", false,
     "personal_traits"},
    {&VacancyRecord::Contact, &ColumnLists::Data_Contact, u"Контакт", true, "contact"},
    {&VacancyRecord::Email, &ColumnLists::Data_Email, u"Email", true, "email"},
    {&VacancyRecord::Site, &ColumnLists::Data_Site, {}, false, "site"},
    {&VacancyRecord::Phones, &ColumnLists::Data_Phones, u"Телефоны", false, "phones"},
    {&VacancyRecord::CompanyId, &ColumnLists::Data_CompanyId, {}, false, "company_id"},
    {&VacancyRecord::CompanyUrl, &ColumnLists::Data_CompanyUrl, {}, false, "company_url"},
    {&VacancyRecord::PhoneList, &ColumnLists::Data_PhoneList, {}, false, "phone_list"},
    {&VacancyRecord::DescrEmails, &ColumnLists::Data_DescrEmails, {}, false, "description_emails"},
}};

// Appends the record's values, one to every list.
inline void AppendRecord(ColumnLists& lists, VacancyRecord&& record) {
    for (const Column& column : kColumns)
        (lists.*column.list).append(std::move(record.*column.member));
}

} // namespace scraper
