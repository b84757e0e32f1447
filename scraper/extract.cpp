#include "scraper/extract.h"

#include "lib/encoding.h"
#include "lib/textutil.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace scraper {

namespace {

const QString kTraitsLabel = QStringLiteral("Личные качества:");

} // namespace

QString ReformatDate(const QString& text) {
    if (text.size() < 8 || text.at(4) != u'-' || text.at(7) != u'-')
        return text;
    // Filled in place: this runs twice for every vacancy.
    const QStringView in(text);
    const QStringView day = in.sliced(8).first(std::min<qsizetype>(2, in.size() - 8));
    QString date(day.size() + 8, Qt::Uninitialized);
    QChar* out = date.data();
    out = std::copy(day.begin(), day.end(), out);
    *out++ = u'.';
    out = std::copy(in.begin() + 5, in.begin() + 7, out);
    *out++ = u'.';
    std::copy(in.begin(), in.begin() + 4, out);
    return date;
}

namespace {

// What CleanDescription puts for the text at the start of rest, and how many
// characters it replaces; nothing for a character it keeps.
std::optional<std::pair<QLatin1String, qsizetype>> DescriptionReplacement(QStringView rest) {
    switch (rest.front().unicode()) {
    case u'"':
        return std::pair(QLatin1String("&quot;"), qsizetype(1));
    case u'\r':
        if (rest.startsWith(u"\r\n"))
            return std::pair(QLatin1String("<br>"), qsizetype(2));
        break;
    case u'&':
        if (rest.startsWith(u"&amp;"))
            return std::pair(QLatin1String("&"), qsizetype(5));
        break;
    }
    return std::nullopt;
}

bool MayStartReplacement(QChar c) {
    return c == u'"' || c == u'\r' || c == u'&';
}

} // namespace

QString CleanDescription(const QString& text) {
    // One pass instead of three replace() calls, each a full search. None of
    // the three replacements can make or break a match of another, so
    // replacing left to right gives the same text. A first pass measures the
    // result, which is kept for the whole run: its size is exact.
    const QStringView in(text);
    qsizetype size = in.size();
    qsizetype matches = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (!MayStartReplacement(in[i]))
            continue;
        if (const auto replacement = DescriptionReplacement(in.sliced(i))) {
            size += replacement->first.size() - replacement->second;
            i += replacement->second - 1;
            ++matches;
        }
    }
    if (matches == 0)
        return text;
    QString result(size, Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype i = 0; i < in.size(); ++i) {
        const auto replacement =
            MayStartReplacement(in[i]) ? DescriptionReplacement(in.sliced(i)) : std::nullopt;
        if (!replacement) {
            *out++ = in[i];
            continue;
        }
        for (const char c : replacement->first)
            *out++ = QLatin1Char(c);
        i += replacement->second - 1;
    }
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

VacancyRecord ReadVacancyItem(const lib::json::Value& item, const QString& siteRoot) {
    VacancyRecord r;
    r.VacID = item.text("id");
    r.VacUrl = item.text("canonical_url");
    if (!r.VacUrl.contains(QLatin1String("://")))
        r.VacUrl = siteRoot + r.VacUrl;
    r.VacName = item.text("header");
    if (const lib::json::Value company = item.member("company")) {
        r.Company = company.text("title");
        // Only a whole number is an id the board's company page takes.
        if (const lib::json::Value id = company.member("id"); id && !id.isNull()) {
            r.CompanyId = id.text();
            if (lib::AllDigits(r.CompanyId))
                r.CompanyUrl = siteRoot + QLatin1String("/company/view/") + r.CompanyId;
            else
                r.CompanyId.clear();
        }
    }
    if (r.Company.contains(u'&'))
        r.Company.replace(QLatin1String("&amp;"), QLatin1String("&"));
    r.Salary = item.text("salary");
    r.Added = ReformatDate(item.text("add_date"));
    r.Refreshed = ReformatDate(item.text("mod_date"));
    r.Views = item.text("views");
    if (const lib::json::Value workingType = item.member("working_type"))
        r.BusyType = workingType.text("title");
    if (const lib::json::Value contact = item.member("contact"))
        r.Place = contact.text("address");
    r.Descr = CleanDescription(item.text("description"));
    r.PersonalTraits = CutPersonalTraits(r.Descr);
    return r;
}

QStringList ReadContactValues(VacancyRecord& record, const lib::json::Value& contactSource) {
    record.Contact.clear();
    record.Email.clear();
    record.Site.clear();
    record.Phones.clear();
    const lib::json::Value contact = contactSource.member("contact");
    if (!contact)
        return {};
    record.Contact = lib::TrimBlanks(contact.text("name"));
    record.Email = contact.text("email");
    record.Site = contact.text("url");
    const lib::json::Array phones = contact.array("phones");
    QStringList each;
    each.reserve(phones.size());
    for (qsizetype i = 0; i < phones.size(); ++i) {
        const QString phone = phones.at(i).text("phone");
        record.Phones = record.Phones.isEmpty() ? phone : record.Phones + QLatin1String("; ") + phone;
        each.append(phone);
    }
    return each;
}

lib::json::Value CardVacancy(const lib::json::Value& cardRoot) {
    const lib::json::Array vacancies = cardRoot.array("vacancies");
    return vacancies.size() > 0 ? vacancies.at(0) : lib::json::Value();
}

QString LowerPerChar(const QString& text) {
    QString result = text;
    for (QChar& c : result)
        c = c.toLower();
    return result;
}

} // namespace scraper
