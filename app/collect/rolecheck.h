// The --role codes a run is given, checked against the catalogue next to the
// program before any request: a code the board does not know would make the
// search find nothing and the run look successful. Pure functions.
#pragma once

#include "scraper/catalogue.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace collect {

// The catalogue's entry (a category or a role) a mistyped --role most likely
// meant, as "code name": a name holding the text (any letter case, ё as е),
// else a code or a name off by a typo or two. None when nothing is near.
std::optional<QString> NearestRole(const QList<scraper::CatalogueCategory>& catalogue, const QString& role);

// Empty when every role is a code of the catalogue; else why the first that
// is not cannot be used, with the nearest entry when there is one.
QString UnknownRoleMessage(const QList<scraper::CatalogueCategory>& catalogue, const QStringList& roles);

} // namespace collect
