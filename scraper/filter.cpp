#include "scraper/filter.h"

#include "lib/textutil.h"
#include "scraper/jobsettings.h"

namespace scraper {

std::optional<QString> FilterDropText(const VacancyRecord& record, const JobSettingsValues& settings) {
    const QString keyword = lib::TrimBlanks(settings.keyEditText);
    if (!settings.modeKey || keyword.isEmpty())
        return std::nullopt;
    const QString needle = LowerPerChar(keyword);
    const QString* compared = nullptr;
    if (settings.position && !LowerPerChar(record.VacName).contains(needle))
        compared = &record.VacName;
    else if (settings.company && !LowerPerChar(record.Company).contains(needle))
        compared = &record.Company;
    if (!compared)
        return std::nullopt;
    return QStringLiteral("\"%1\" не содержит \"%2\", отфильтровано").arg(*compared, keyword);
}

bool KnownBefore(const VacancyRecord& record, const JobSettingsValues& settings,
                 const QSet<QString>& knownIds) {
    return settings.onlyNew && !record.VacID.isEmpty() && knownIds.contains(record.VacID);
}

} // namespace scraper
