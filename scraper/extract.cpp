#include "extract.h"

namespace {

const QString kTraitsLabel = QStringLiteral("Личные качества:");

} // namespace

QString NullToEmpty(const QString& text) {
    return text == QLatin1String("null") ? QString() : text;
}

QString TrimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() < 33)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() < 33)
        --end;
    return text.mid(begin, end - begin);
}

QString ReformatDate(const QString& text) {
    if (text.size() < 8 || text.at(4) != u'-' || text.at(7) != u'-')
        return text;
    return text.mid(8, 2) + u'.' + text.mid(5, 2) + u'.' + text.left(4);
}

QString CleanDescription(const QString& text) {
    QString result = text;
    result.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
    result.replace(u'"', QLatin1String("&quot;"));
    result.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return result;
}

QString CutPersonalTraits(const QString& cleanedDescription) {
    const qsizetype p = cleanedDescription.indexOf(kTraitsLabel);
    if (p < 0)
        return {};
    const qsizetype start = p + kTraitsLabel.size();
    qsizetype end = cleanedDescription.indexOf(QLatin1String("</"), p);
    if (end < 0)
        end = cleanedDescription.size();
    // A "</" inside the label itself cannot occur, but keep the cut well-formed.
    return end > start ? cleanedDescription.mid(start, end - start) : QString();
}

VacancyRecord ReadVacancyItem(const json::Value& item, const QString& siteRoot) {
    VacancyRecord r;
    r.VacID = item.text("id");
    r.VacUrl = item.text("canonical_url");
    if (!r.VacUrl.contains(QLatin1String("://")))
        r.VacUrl = siteRoot + r.VacUrl;
    r.VacName = item.text("header");
    if (const json::Value company = item.member("company"))
        r.Company = company.text("title");
    r.Company.replace(QLatin1String("&amp;"), QLatin1String("&"));
    r.Salary = item.text("salary");
    r.Added = ReformatDate(item.text("add_date"));
    r.Refreshed = ReformatDate(item.text("mod_date"));
    r.Views = item.text("views");
    if (const json::Value workingType = item.member("working_type"))
        r.BusyType = workingType.text("title");
    if (const json::Value contact = item.member("contact"))
        r.Place = contact.text("address");
    r.Descr = CleanDescription(item.text("description"));
    r.PersonalTraits = CutPersonalTraits(r.Descr);
    return r;
}

void ReadContactValues(VacancyRecord& record, const json::Value& contactSource) {
    record.Contact.clear();
    record.Email.clear();
    record.Site.clear();
    record.Phones.clear();
    const json::Value contact = contactSource.member("contact");
    if (!contact)
        return;
    record.Contact = TrimBlanks(contact.text("name"));
    record.Email = contact.text("email");
    record.Site = contact.text("url");
    const json::Array phones = contact.array("phones");
    for (qsizetype i = 0; i < phones.size(); ++i) {
        const QString phone = phones.at(i).text("phone");
        record.Phones = record.Phones.isEmpty() ? phone : record.Phones + QLatin1String("; ") + phone;
    }
}

json::Value CardVacancy(const json::Value& cardRoot) {
    const json::Array vacancies = cardRoot.array("vacancies");
    return vacancies.size() > 0 ? vacancies.at(0) : json::Value();
}

QString LowerPerChar(const QString& text) {
    QString result = text;
    for (QChar& c : result)
        c = c.toLower();
    return result;
}

std::optional<QString> FilterDropText(const VacancyRecord& record, const FilterSettings& settings) {
    const QString keyword = TrimBlanks(settings.keyEditText);
    if (!settings.modeKey || keyword.isEmpty())
        return std::nullopt;
    const QString needle = LowerPerChar(keyword);
    const QString* compared = nullptr;
    if (settings.byPosition && !LowerPerChar(record.VacName).contains(needle))
        compared = &record.VacName;
    else if (settings.byCompany && !LowerPerChar(record.Company).contains(needle))
        compared = &record.Company;
    if (!compared)
        return std::nullopt;
    return QStringLiteral("\"%1\" не содержит \"%2\", отфильтровано").arg(*compared, keyword);
}
