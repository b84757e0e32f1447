// The pure half of the city lookup: the geo request's address and the
// places read from its answer.
#pragma once

#include <QList>
#include <QString>

namespace app {

struct CityItem {
    QString name;
    QString id;
    bool operator==(const CityItem&) const = default;
};

// ApiRoot + "/v1/geo?q=" + the keyword-encoded text + the fixed levels.
QString GeoLookupUrl(const QString& apiRoot, const QString& text);

// One item per element of the answer's "geo" array, in order; nothing for a
// text that is not JSON or has no such array.
QList<CityItem> ParseGeoAnswer(const QString& text);

} // namespace app
