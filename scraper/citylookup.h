// The city and region lookup the window and the runner share: the geo
// request's address, the places read from its answer, the request with its
// attempts, and the choice of one place for a name typed whole.
#pragma once

#include "scraper/httpclient.h"

#include <QList>
#include <QString>

#include <optional>

namespace scraper {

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

inline constexpr int kCityLookupAttempts = 5;

struct CityLookupSettings {
    BoardConfig board;
    HttpOptions http; // the board's extra certificates among them
    bool useProxy = false;
    QString proxyText;
    int retryDelayMs = 1000; // between failed attempts
};

struct CityLookupResult {
    QList<CityItem> places;
    QString failure; // the last attempt's failure when every attempt failed
    int requests = 0;
};

// One client for the lookups of one call, through the proxy the run would use.
class TCityLookup {
public:
    // Raises lib::Failure before any request when a proxy is asked for but
    // cannot be used: the user's own address never reaches the board.
    explicit TCityLookup(const CityLookupSettings& settings);

    // Up to kCityLookupAttempts requests, the caller kept waiting through the
    // pauses between them; an answer that holds no places is no failure.
    CityLookupResult find(const QString& text);

    // Whether the board knows the place with this code: its search refuses a
    // code it does not know as a bad argument. One search request, for the
    // smallest page; none when the board did not answer.
    std::optional<bool> knowsCode(const QString& code);

private:
    CityLookupSettings settings_;
    THttpClient client_;
};

// What a name typed whole stands for among the places the lookup found.
struct CityChoice {
    enum class Kind { Chosen, Several, None };
    Kind kind = Kind::None;
    CityItem place;             // when Chosen
    QList<CityItem> candidates; // when Several
};

// The one place whose name is the name (any letter case, ё as е), or the
// only place found; several equal names, or several places and none equal,
// leave the choice to the user.
CityChoice ChooseCity(const QString& name, const QList<CityItem>& places);

} // namespace scraper
