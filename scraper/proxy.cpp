#include "scraper/proxy.h"

#include <optional>

namespace scraper {

namespace {

// The parts of a proxy text: scheme, login part (before the last "@") and address.
struct ProxyParts {
    QString scheme = QStringLiteral("http");
    bool schemeGiven = false;
    std::optional<QString> credentials;
    QString address;
};

ProxyParts SplitProxy(const QString& text) {
    ProxyParts parts;
    QString rest = text;
    if (const qsizetype sep = rest.indexOf(QLatin1String("://")); sep >= 0) {
        parts.scheme = rest.left(sep).toLower();
        parts.schemeGiven = true;
        rest = rest.mid(sep + 3);
    }
    // A password may hold "@"; an address never does.
    if (const qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
        parts.credentials = rest.left(at);
        rest = rest.mid(at + 1);
    }
    parts.address = rest;
    return parts;
}

} // namespace

ProxySetting ParseProxy(bool useProxy, const QString& proxyEditText) {
    ProxySetting proxy;
    if (!useProxy)
        return proxy;
    proxy.use = true;
    const ProxyParts parts = SplitProxy(proxyEditText);
    proxy.scheme = parts.scheme;
    if (parts.credentials) {
        const qsizetype colon = parts.credentials->indexOf(u':');
        proxy.login = colon < 0 ? *parts.credentials : parts.credentials->left(colon);
        proxy.password = colon < 0 ? QString() : parts.credentials->mid(colon + 1);
    }
    QString portText;
    if (parts.address.startsWith(u'[')) {
        const qsizetype close = parts.address.indexOf(u']');
        if (close < 0 || parts.address.mid(close + 1, 1) != QLatin1String(":"))
            return proxy;
        proxy.host = parts.address.mid(1, close - 1);
        portText = parts.address.mid(close + 2);
    } else {
        const qsizetype colon = parts.address.indexOf(u':');
        if (colon < 0)
            return proxy;
        proxy.host = parts.address.left(colon);
        portText = parts.address.mid(colon + 1);
    }
    bool digitsOnly = !portText.isEmpty() && portText.size() <= 5;
    for (const QChar c : portText)
        digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
    const int port = digitsOnly ? portText.toInt() : 0;
    const bool knownScheme = proxy.scheme == u"http" || proxy.scheme == u"socks5";
    const bool loginGiven = !parts.credentials || !proxy.login.isEmpty();
    proxy.valid = knownScheme && loginGiven && !proxy.host.isEmpty() && port >= 1 && port <= 65535;
    proxy.port = proxy.valid ? port : 0;
    return proxy;
}

namespace {

bool IsListSeparator(QChar c) {
    return c.isSpace() || c == u',';
}

QString ShownItem(const QString& proxyEditText) {
    const ProxyParts parts = SplitProxy(proxyEditText);
    if (!parts.credentials)
        return proxyEditText;
    const qsizetype colon = parts.credentials->indexOf(u':');
    const QString login =
        colon < 0 ? *parts.credentials : parts.credentials->left(colon) + QLatin1String(":***");
    const qsizetype sep = proxyEditText.indexOf(QLatin1String("://"));
    const QString scheme = parts.schemeGiven ? proxyEditText.left(sep + 3) : QString();
    return scheme + login + u'@' + parts.address;
}

} // namespace

QString ShownProxy(const QString& proxyEditText) {
    QString shown;
    qsizetype i = 0;
    while (i < proxyEditText.size()) {
        qsizetype end = i;
        const bool separator = IsListSeparator(proxyEditText.at(i));
        while (end < proxyEditText.size() && IsListSeparator(proxyEditText.at(end)) == separator)
            ++end;
        const QString run = proxyEditText.mid(i, end - i);
        shown += separator ? run : ShownItem(run);
        i = end;
    }
    return shown;
}

QStringList ProxyListItems(const QString& text) {
    QStringList items;
    QString item;
    for (const QChar c : text) {
        if (!IsListSeparator(c)) {
            item += c;
        } else if (!item.isEmpty()) {
            items.append(item);
            item.clear();
        }
    }
    if (!item.isEmpty())
        items.append(item);
    return items;
}

QString ProxyItemRefusal(const QString& item) {
    if (item.compare(kDirectWord, Qt::CaseInsensitive) == 0 || ParseProxy(true, item).valid)
        return {};
    return ProxyRefusal(item);
}

ProxyList ParseProxyList(bool useProxy, const QString& text) {
    ProxyList list;
    if (!useProxy)
        return list;
    const QStringList items = ProxyListItems(text);
    if (items.isEmpty())
        list.refusal = ProxyRefusal(text);
    for (const QString& item : items) {
        if (const QString refusal = ProxyItemRefusal(item); !refusal.isEmpty()) {
            list.refusal = refusal;
            list.proxies.clear();
            break;
        }
        if (item.compare(kDirectWord, Qt::CaseInsensitive) == 0) {
            ProxySetting direct;
            direct.direct = true;
            direct.valid = true;
            list.proxies.push_back(direct);
        } else {
            list.proxies.push_back(ParseProxy(true, item));
        }
    }
    return list;
}

QString ProxyName(const ProxySetting& proxy) {
    if (proxy.direct)
        return kDirectWord;
    const QString host = proxy.host.contains(u':') ? u'[' + proxy.host + u']' : proxy.host;
    return host + u':' + QString::number(proxy.port);
}

QString ProxyRefusal(const QString& proxyEditText) {
    return QStringLiteral(
               "прокси \"%1\" задан неверно (нужно адрес:порт или логин:пароль@адрес:порт, порт от 1 "
               "до 65535, или слово %2)")
        .arg(ShownProxy(proxyEditText), kDirectWord);
}

QString ProxyUrl(const ProxySetting& proxy) {
    const QString host = proxy.host.contains(u':') ? u'[' + proxy.host + u']' : proxy.host;
    const QString scheme = proxy.scheme == u"socks5" ? QStringLiteral("socks5h") : QStringLiteral("http");
    return scheme + QLatin1String("://") + host + u':' + QString::number(proxy.port);
}

} // namespace scraper
