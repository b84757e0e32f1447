/*
 * Judges one record at a time against the run's settings: the first test returns a log line when
 * the keyword is missing from the chosen field, the second whether its id is already known.
 * Neither changes anything.
 */
#include "scraper/filter.h"

#include "lib/textutil.h"
#include "scraper/runsettings.h"

namespace scraper {

std::optional<QString> FilterDropText(const VacancyRecord& record, const RunSettings& settings) {
    const QString keyword = lib::TrimBlanks(settings.keyword);
    if (settings.mode != Mode::Query || keyword.isEmpty())
        return std::nullopt;
    // Keyword and field both go through LowerPerChar before comparing; the log line keeps the
    // keyword's typed case.
    const QString needle = LowerPerChar(keyword);
    const QString* compared = nullptr;
    if (settings.filter == FilterField::Title && !LowerPerChar(record.VacName).contains(needle))
        compared = &record.VacName;
    else if (settings.filter == FilterField::Company && !LowerPerChar(record.Company).contains(needle))
        compared = &record.Company;
    if (!compared)
        return std::nullopt;
    return QStringLiteral("\"%1\" не содержит \"%2\", отфильтровано").arg(*compared, keyword);
}

bool KnownBefore(const VacancyRecord& record, const RunSettings& settings, const QSet<QString>& knownIds) {
    // A record without an id never counts as known.
    return settings.onlyNew && !record.VacID.isEmpty() && knownIds.contains(record.VacID);
}

} // namespace scraper
