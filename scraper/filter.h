// Which vacancies of a listing a run goes through: those the keyword filter
// keeps and, with new vacancies only, those no earlier run kept. Pure functions.
#pragma once

#include "scraper/extract.h"

#include <QSet>
#include <QString>

#include <optional>

namespace scraper {

struct RunSettings;

// The log text for a vacancy the keyword filter drops, or nothing when it
// passes: in query mode, the keyword (trimmed) against the title
// (PositionRadioButton) or the company's name (CompanyRadioButton).
std::optional<QString> FilterDropText(const VacancyRecord& record, const RunSettings& settings);

// Whether the settings ask for new vacancies only and an earlier run kept this one.
bool KnownBefore(const VacancyRecord& record, const RunSettings& settings, const QSet<QString>& knownIds);

} // namespace scraper
