// The proxy a run or a city lookup goes through, as the user types it. Pure functions.
#pragma once

#include <QString>

namespace scraper {

struct ProxySetting {
    bool use = false;   // asked for: the run must go through it or not at all
    bool valid = false; // [scheme://][login[:password]@]host:port, port a whole number 1..65535
    QString scheme;     // "http" or "socks5"
    QString login, password;
    QString host;
    int port = 0;
};

// The proxy from UseProxyCheckBox and ProxyEdit: "host:port", with a login as
// "login:password@host:port", through SOCKS as "socks5://host:port".
ProxySetting ParseProxy(bool useProxy, const QString& proxyEditText);

// A proxy text as the program may show or write it: its password as "***".
QString ShownProxy(const QString& proxyEditText);

// Why a proxy text cannot be used, its password hidden.
QString ProxyRefusal(const QString& proxyEditText);

// The proxy's address for the HTTP client, without the login: host names
// behind a SOCKS proxy are resolved by the proxy, not here.
QString ProxyUrl(const ProxySetting& proxy);

} // namespace scraper
