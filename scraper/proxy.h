// The proxy a run or a city lookup goes through, as the user types it. Pure functions.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace scraper {

// The word of a proxy list that stands for the machine's own address.
inline const QString kDirectWord = QStringLiteral("напрямую");

struct ProxySetting {
    bool use = false;    // asked for: the run must go through it or not at all
    bool direct = false; // the machine's own address, one of a list (use false, valid true)
    bool valid = false;  // [scheme://][login[:password]@]host:port, port a whole number 1..65535
    QString scheme;      // "http" or "socks5"
    QString login, password;
    QString host;
    int port = 0;
};

// The proxy from UseProxyCheckBox and ProxyEdit: "host:port", with a login as
// "login:password@host:port", through SOCKS as "socks5://host:port".
ProxySetting ParseProxy(bool useProxy, const QString& proxyEditText);

// A proxy text, one proxy or a list, as the program may show or write it:
// every password as "***", the rest as typed.
QString ShownProxy(const QString& proxyEditText);

// The proxies of a list as typed: separated by blanks, commas or line ends.
QStringList ProxyListItems(const QString& text);

// A list's proxies in its order, or why it cannot be used: the first item
// that does not parse, its password hidden (ProxyRefusal). An item may be
// kDirectWord. Empty when !useProxy.
struct ProxyList {
    std::vector<ProxySetting> proxies;
    QString refusal;
    bool valid() const { return refusal.isEmpty(); }
};
ProxyList ParseProxyList(bool useProxy, const QString& text);

// Why one item of a list cannot be used, or empty when it can.
QString ProxyItemRefusal(const QString& item);

// A proxy as the log names it: "HOST:PORT", or kDirectWord; never its login.
QString ProxyName(const ProxySetting& proxy);

// Why a proxy text cannot be used, its password hidden.
QString ProxyRefusal(const QString& proxyEditText);

// The proxy's address for the HTTP client, without the login: host names
// behind a SOCKS proxy are resolved by the proxy, not here.
QString ProxyUrl(const ProxySetting& proxy);

} // namespace scraper
