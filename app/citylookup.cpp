#include "citylookup.h"

#include "encoding.h"
#include "json.h"

QString GeoLookupUrl(const QString& apiRoot, const QString& text) {
    return apiRoot + QLatin1String("/v1/geo?q=") + enc::encodeKeyword(text) +
           QLatin1String("&level=city%2Cregion%2Ccountry&rubric_filter_mode=new");
}

QList<CityItem> ParseGeoAnswer(const QString& text) {
    const json::Document document = json::Document::parseText(text);
    const json::Array places = document.root().array("geo");
    QList<CityItem> items;
    for (qsizetype i = 0; i < places.size(); ++i) {
        const json::Value place = places.at(i);
        items.append({place.text("name"), place.text("id")});
    }
    return items;
}
