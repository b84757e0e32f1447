/*
 * Folds the column lists of a run into one row per employer and writes those rows as a
 * comma-separated file. EmployersOf goes through the vacancies once, keeping a Group per employer
 * whose sets remember what the row already holds, then sorts the groups and moves the rows out.
 * The header and the data lines both walk kEmployerColumns, so a column added there appears in
 * both at the same place. WriteEmployersFile hands the finished text to BufferedFile, and the file
 * gets its name only in close().
 */
#include "output/employers.h"

#include "contacts/phones.h"
#include "output/partfile.h"
#include "output/results.h"

#include <QSet>

#include <algorithm>
#include <map>
#include <utility>

namespace output {

namespace {

// The board's JSON null stands for no value.
bool IsBlank(const QString& value) {
    return value.isEmpty() || value == u"null";
}

// Latin letters alone, as SQLite's lower() folds them: the view finds the same duplicates.
QString FoldLatin(const QString& text) {
    QString folded = text;
    for (QChar& c : folded)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return folded;
}

// "dd.MM.yyyy" and a day that exists; any other text is no date.
QDate DayOf(const QString& added) {
    static const QString kPattern = QStringLiteral("00.00.0000");
    if (added.size() != kPattern.size())
        return {};
    // A 0 in the pattern asks for a digit, any other character for itself. "5.03.2024" has already
    // failed on its length; "31.02.2024" passes here and comes out of fromString as an invalid
    // date.
    for (qsizetype i = 0; i < added.size(); ++i)
        if (kPattern[i] == u'0' ? !(added[i] >= u'0' && added[i] <= u'9') : added[i] != kPattern[i])
            return {};
    return QDate::fromString(added, QStringLiteral("dd.MM.yyyy"));
}

// As shown, with its type when known: "+7 916 123-45-67 (мобильный)".
QString ShownWithType(const contacts::Phone& phone) {
    return phone.type.isEmpty() ? phone.shown() : QStringLiteral("%1 (%2)").arg(phone.shown(), phone.type);
}

// An employer as its vacancies are gone through.
struct Group {
    EmployerRow row;
    // The keys already met, in the form they are compared in: emails folded, phones with a prefix.
    // The ids are only counted and have no list in the row.
    QSet<QString> ids, contacts, emails, phones, titles;
    QByteArray sortName;

    // Whether the item was new: one the same as an earlier one is left out.
    bool addOnce(QStringList& list, QSet<QString>& seen, const QString& item, const QString& same) {
        if (seen.contains(same))
            return false;
        seen.insert(same);
        list.append(item);
        return true;
    }
    void addEmail(const QString& email) {
        if (!IsBlank(email))
            addOnce(row.emails, emails, email, FoldLatin(email));
    }
};

QVariant Joined(const QStringList& items) {
    return items.join(kEmployerListSeparator);
}

} // namespace

std::vector<EmployerRow> EmployersOf(const scraper::ColumnLists& rows) {
    std::vector<Group> groups;
    // The board's id, or the name when there is none.
    std::map<std::pair<QString, QString>, std::size_t> byKey;
    for (qsizetype i = 0; i < rows.Data_VacID.size(); ++i) {
        const QString& id = rows.Data_CompanyId.at(i);
        const QString& company = rows.Data_Company.at(i);
        // The key is the id with an empty name, or an empty id with the name, so an id never meets
        // an equal name. groups.size() is the index a new group is about to get; for a known key
        // it is ignored and the stored index is used.
        const auto [at, added] = byKey.try_emplace({id, id.isEmpty() ? company : QString()}, groups.size());
        if (added)
            groups.emplace_back();
        // Good for this pass of the loop only: a later emplace_back may move the groups, which is
        // why the map holds indexes.
        Group& group = groups[at->second];
        EmployerRow& row = group.row;
        // Overwritten on each vacancy, so the last one's values remain.
        row.name = company;
        row.companyId = id;
        row.page = rows.Data_CompanyUrl.at(i);

        // Ids "7", "7" and an empty one count as 2. A repeated id adds nothing to the count, but
        // its contacts, phones and dates are still gathered below.
        if (const QString& vacancy = rows.Data_VacID.at(i); IsBlank(vacancy))
            ++row.vacancies;
        else if (!group.ids.contains(vacancy)) {
            group.ids.insert(vacancy);
            ++row.vacancies;
        }

        // Trimmed before the test, so a field of spaces alone counts as no contact.
        if (const QString contact = rows.Data_Contact.at(i).trimmed(); !IsBlank(contact))
            group.addOnce(row.contacts, group.contacts, contact, contact);

        group.addEmail(rows.Data_Email.at(i));
        // Splitting an empty field gives one empty item, which addEmail drops.
        for (const QString& email : rows.Data_DescrEmails.at(i).split(kEmployerListSeparator.toString()))
            group.addEmail(email);

        for (const contacts::Phone& phone : contacts::DecodePhones(rows.Data_PhoneList.at(i))) {
            // The prefix keeps the two kinds of key apart: a checked number and an unchecked one
            // written with the same characters remain two phones.
            const QString same = phone.checked() ? u'e' + phone.e164 : u'w' + phone.written;
            // The E.164 form is added only along with a newly listed phone, so both lists keep one
            // order. A number met again with another type is dropped, and the first type stays.
            if (group.addOnce(row.phones, group.phones, ShownWithType(phone), same) && phone.checked())
                row.phonesE164.append(phone.e164);
        }

        if (const QDate day = DayOf(rows.Data_Added.at(i)); day.isValid()) {
            if (!row.firstPublished.isValid() || day < row.firstPublished)
                row.firstPublished = day;
            if (!row.lastPublished.isValid() || day > row.lastPublished)
                row.lastPublished = day;
        }

        // The limit is tested before adding, and a repeated title takes up no place among the
        // five.
        if (const QString& title = rows.Data_VacName.at(i);
            !IsBlank(title) && row.titles.size() < kEmployerTitles)
            group.addOnce(row.titles, group.titles, title, title);
    }

    // Done after the loop, when the names are final, and once per group rather than in each
    // comparison of the sort.
    for (Group& group : groups)
        group.sortName = group.row.name.toUtf8();
    // A name group's name is its key, and an id group's id is: no two groups tie.
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.row.vacancies != b.row.vacancies)
            return a.row.vacancies > b.row.vacancies;
        if (a.sortName != b.sortName)
            return a.sortName < b.sortName;
        // A group keyed by name has an empty id and so comes before id groups of the same name and
        // count.
        return a.row.companyId < b.row.companyId;
    });
    std::vector<EmployerRow> employers;
    employers.reserve(groups.size());
    for (Group& group : groups)
        employers.push_back(std::move(group.row));
    return employers;
}

// The size must match the entries: with fewer, the last ones would hold a null value function that
// the CSV loop would call. The lambdas capture nothing, which lets them be plain function
// pointers.
const std::array<EmployerColumn, 11> kEmployerColumns{{
    {u"Работодатель", "name", EmployerColumn::Kind::Text,
     [](const EmployerRow& r) -> QVariant { return r.name; }},
    {u"ID работодателя", "company_id", EmployerColumn::Kind::Id,
     [](const EmployerRow& r) -> QVariant { return r.companyId; }},
    {u"Страница на сайте", "page", EmployerColumn::Kind::Link,
     [](const EmployerRow& r) -> QVariant { return r.page; }},
    {u"Вакансий", "vacancies", EmployerColumn::Kind::Number,
     [](const EmployerRow& r) -> QVariant { return qint64{r.vacancies}; }},
    {u"Контактные лица", "contacts", EmployerColumn::Kind::Text,
     [](const EmployerRow& r) { return Joined(r.contacts); }},
    {u"E-mail", "emails", EmployerColumn::Kind::Text, [](const EmployerRow& r) { return Joined(r.emails); }},
    {u"Телефоны (+7)", "phones", EmployerColumn::Kind::Text,
     [](const EmployerRow& r) { return Joined(r.phones); }},
    {u"Телефоны E.164", "phones_e164", EmployerColumn::Kind::Text,
     [](const EmployerRow& r) { return Joined(r.phonesE164); }},
    {u"Первая публикация", "first_published", EmployerColumn::Kind::Date,
     [](const EmployerRow& r) -> QVariant { return r.firstPublished; }},
    {u"Последняя публикация", "last_published", EmployerColumn::Kind::Date,
     [](const EmployerRow& r) -> QVariant { return r.lastPublished; }},
    {u"Вакансии", "titles", EmployerColumn::Kind::Text,
     [](const EmployerRow& r) { return Joined(r.titles); }},
}};

namespace {

// A phone we formatted, or the first of several: "+" then digits, blanks and
// dashes up to its type or the next one. Such a field cannot be a formula
// that does harm, and a CRM wants it as it is.
bool StartsWithPlainPhone(const QString& value) {
    if (!value.startsWith(u'+'))
        return false;
    // In "+7 916 123-45-67 (мобильный)" the scan ends at the bracket with true; "+7-SUM" ends at
    // the S with false.
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'(' || c == u';')
            return i > 1;
        if (!c.isDigit() && c != u' ' && c != u'-')
            return false;
    }
    return true;
}

QString EmployersCsvLine(const QStringList& fields) {
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u',';
        // A plain phone goes out in quotes with its "+" in front, while "=A1" gets an apostrophe
        // before it.
        line += CsvField(fields.at(i), !StartsWithPlainPhone(fields.at(i)));
    }
    return line + QLatin1String("\r\n");
}

} // namespace

QStringList EmployerHeader() {
    QStringList header;
    for (const EmployerColumn& column : kEmployerColumns)
        header.append(column.header.toString());
    return header;
}

QByteArray EmployersCsv(const std::vector<EmployerRow>& employers) {
    QByteArray bytes("\xEF\xBB\xBF");
    bytes += EmployersCsvLine(EmployerHeader()).toUtf8();
    QStringList fields;
    for (const EmployerRow& employer : employers) {
        fields.clear();
        for (const EmployerColumn& column : kEmployerColumns) {
            // Dates are formatted by hand because QVariant would give them in ISO form; a null
            // date becomes an empty field.
            const QVariant value = column.value(employer);
            fields.append(column.kind == EmployerColumn::Kind::Date
                              ? value.toDate().toString(QStringLiteral("dd.MM.yyyy"))
                              : value.toString());
        }
        bytes += EmployersCsvLine(fields).toUtf8();
    }
    return bytes;
}

qsizetype WriteEmployersFile(const scraper::ColumnLists& rows, const QString& path) {
    const std::vector<EmployerRow> employers = EmployersOf(rows);
    BufferedFile file(path);
    file.write(EmployersCsv(employers));
    // Needed explicitly: without it the rows stay under the temporary name.
    file.close();
    return static_cast<qsizetype>(employers.size());
}

} // namespace output
