// The columns of a run, described once: the record's member, the
// job's list, the results file's header and whether "null" is written empty.
// The job's appends, the results file's header and rows and the tests all
// walk this table.
#pragma once

#include "scraper/extract.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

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
    QStringView header; // empty for a column the results file leaves out
    bool nullToEmpty;   // "null" written as an empty field

    bool exported() const { return !header.isEmpty(); }
};

inline constexpr std::array<Column, 21> kColumns{{
    {&VacancyRecord::VacUrl, &ColumnLists::Data_VacUrl, u"URL", false},
    {&VacancyRecord::Cats, &ColumnLists::Data_Cats, {}, false},
    {&VacancyRecord::VacName, &ColumnLists::Data_VacName, u"Вакансия", false},
    {&VacancyRecord::Company, &ColumnLists::Data_Company, u"Компания", false},
    {&VacancyRecord::Salary, &ColumnLists::Data_Salary, u"Зарплата", false},
    {&VacancyRecord::VacID, &ColumnLists::Data_VacID, u"Вакансия №", false},
    {&VacancyRecord::Added, &ColumnLists::Data_Added, u"Добавлена", false},
    {&VacancyRecord::Refreshed, &ColumnLists::Data_Refreshed, u"Обновлена", false},
    {&VacancyRecord::Views, &ColumnLists::Data_Views, {}, false},
    {&VacancyRecord::BusyType, &ColumnLists::Data_BusyType, u"Занятость", false},
    {&VacancyRecord::Place, &ColumnLists::Data_Place, u"Место работы", true},
    {&VacancyRecord::Descr, &ColumnLists::Data_Descr, u"Описание", false},
    {&VacancyRecord::PersonalTraits, &ColumnLists::Data_PersonalTraits, u"Личные качества", false},
    {&VacancyRecord::Contact, &ColumnLists::Data_Contact, u"Контакт", true},
    {&VacancyRecord::Email, &ColumnLists::Data_Email, u"Email", true},
    {&VacancyRecord::Site, &ColumnLists::Data_Site, {}, false},
    {&VacancyRecord::Phones, &ColumnLists::Data_Phones, u"Телефоны", false},
    {&VacancyRecord::CompanyId, &ColumnLists::Data_CompanyId, {}, false},
    {&VacancyRecord::CompanyUrl, &ColumnLists::Data_CompanyUrl, {}, false},
    {&VacancyRecord::PhoneList, &ColumnLists::Data_PhoneList, {}, false},
    {&VacancyRecord::DescrEmails, &ColumnLists::Data_DescrEmails, {}, false},
}};

// Appends the record's values, one to every list.
inline void AppendRecord(ColumnLists& lists, VacancyRecord&& record) {
    for (const Column& column : kColumns)
        (lists.*column.list).append(std::move(record.*column.member));
}

} // namespace scraper
