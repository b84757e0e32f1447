/*
 * Builds the URL of a place search and turns the JSON reply into name and id pairs, doing no
 * network access itself.
 */
#include "app/citylookup.h"

#include "lib/encoding.h"
#include "lib/json.h"

namespace app {

QString GeoLookupUrl(const QString& apiRoot, const QString& text) {
    // Only text is encoded here; the tail is already escaped, %2C being a comma.
    return apiRoot + QLatin1String("/v1/geo?q=") + lib::enc::encodeKeyword(text) +
           QLatin1String("&level=city%2Cregion%2Ccountry&rubric_filter_mode=new");
}

QList<CityItem> ParseGeoAnswer(const QString& text) {
    const lib::json::Document document = lib::json::Document::parseText(text);
    const lib::json::Array places = document.root().array("geo");
    QList<CityItem> items;
    for (qsizetype i = 0; i < places.size(); ++i) {
        const lib::json::Value place = places.at(i);
        items.append({place.text("name"), place.text("id")});
    }
    return items;
}

} // namespace app
