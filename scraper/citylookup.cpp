/*
 * Looks up places by name through the board's API and settles which one a typed name means.
 * Constructing TCityLookup checks the proxy setting and raises lib::Failure when it is wrong.
 * After that find and knowsCode send their requests through one shared client and express a
 * lib::Failure in what they return. ChooseCity then works on the places found, without a request.
 */
#include "scraper/citylookup.h"

#include "lib/encoding.h"
#include "lib/json.h"
#include "lib/textutil.h"

#include <QThread>

namespace scraper {

QString GeoLookupUrl(const QString& apiRoot, const QString& text) {
    // Joined with +, because QString::arg() would take the %2 in the escaped commas for a place
    // marker.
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

namespace {

const CityLookupSettings& CheckedProxy(const CityLookupSettings& settings) {
    if (const ProxyList proxies = ParseProxyList(settings.useProxy, settings.proxyText); !proxies.valid()) {
        QString refusal = proxies.refusal;
        refusal[0] = refusal[0].toUpper();
        // Thrown while settings_ is being initialised, this ends the constructor, so no lookup
        // exists with a refused proxy list.
        throw lib::Failure(refusal);
    }
    return settings;
}

} // namespace

TCityLookup::TCityLookup(const CityLookupSettings& settings)
    : settings_(CheckedProxy(settings)), client_(settings.http) {
    // The lookup goes the way a run's requests go: through the first proxy of
    // the list when one is asked for, or not at all.
    if (const ProxyList proxies = ParseProxyList(settings_.useProxy, settings_.proxyText);
        !proxies.proxies.empty())
        client_.setProxy(proxies.proxies.front());
}

CityLookupResult TCityLookup::find(const QString& text) {
    CityLookupResult result;
    for (int attempt = 1; attempt <= kCityLookupAttempts; ++attempt) {
        ++result.requests;
        try {
            client_.setReferer(settings_.board.SiteRoot + u'/');
            result.places = ParseGeoAnswer(client_.getText(GeoLookupUrl(settings_.board.ApiRoot, text)));
            // An answer that was received ends the attempts even when it lists no places; a
            // lib::Failure leads to another.
            return result;
        } catch (const lib::Failure& failure) {
            result.failure = failure.text();
            // The caller is meant to stay busy while the lookup waits, as during a request.
            if (attempt < kCityLookupAttempts)
                QThread::msleep(static_cast<unsigned long>(settings_.retryDelayMs));
        }
    }
    return result;
}

std::optional<bool> TCityLookup::knowsCode(const QString& code) {
    try {
        client_.setReferer(settings_.board.SiteRoot + u'/');
        client_.get(settings_.board.ApiRoot + QLatin1String("/v1/collapsed_vacancies?geo_id=") +
                    lib::enc::encodeKeyword(code) + QLatin1String("&limit=1"));
        return true;
    } catch (const lib::Failure& failure) {
        // Only a 400 says the code is unknown; a time-out or another error status tells nothing
        // about it, hence no value rather than false.
        if (failure.kind() == lib::FailureKind::HttpStatus && failure.info().httpStatus == 400)
            return false;
        return std::nullopt;
    }
}

CityChoice ChooseCity(const QString& name, const QList<CityItem>& places) {
    CityChoice choice;
    const QString key = lib::SearchKey(name);
    QList<CityItem> equal;
    for (const CityItem& place : places) {
        if (lib::SearchKey(place.name) == key)
            equal.append(place);
    }
    // Names equal by SearchKey win: of five places with one equal, that one is chosen; with two,
    // those two become the candidates. With none equal all places stay, so a single place is
    // chosen though its name differs, and an empty list leaves the choice at its default.
    const QList<CityItem>& narrowed = equal.isEmpty() ? places : equal;
    if (narrowed.size() == 1) {
        choice.kind = CityChoice::Kind::Chosen;
        choice.place = narrowed.first();
    } else if (!narrowed.isEmpty()) {
        choice.kind = CityChoice::Kind::Several;
        choice.candidates = narrowed;
    }
    return choice;
}

} // namespace scraper
