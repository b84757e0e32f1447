// The proxy as the user types it: address, login, SOCKS, and a password that
// is never shown.
#include "scraper/proxy.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

using namespace scraper;

namespace {

TEST(Proxy, hostAndPortOrAClearRefusal) {
    struct Case {
        const char* name;
        bool use;
        QString text;
        bool asked, valid;
        QString host;
        int port;
        QString login = {}, password = {}, url = {};
    };
    const Case cases[] = {
        {"plain", true, "127.0.0.1:8080", true, true, "127.0.0.1", 8080, {}, {}, "http://127.0.0.1:8080"},
        {"unchecked", false, "127.0.0.1:8080", false, false, "", 0},
        // Asked for, a proxy without a port is refused, never left out.
        {"noColon", true, "127.0.0.1", true, false, "", 0},
        {"empty", true, "", true, false, "", 0},
        {"secondColon", true, "proxy:80:90", true, false, "proxy", 0},
        {"letters", true, "proxy:http", true, false, "proxy", 0},
        {"emptyPort", true, "proxy:", true, false, "proxy", 0},
        {"tooBig", true, "proxy:65536", true, false, "proxy", 0},
        {"zero", true, "proxy:0", true, false, "proxy", 0},
        {"emptyHost", true, ":3128", true, false, "", 0},
        {"hostUntrimmed", true, " p :3128", true, true, " p ", 3128, {}, {}, "http:// p :3128"},
        {"login", true, "ivan:p@ss:w0rd@10.0.0.1:3128", true, true, "10.0.0.1", 3128, "ivan", "p@ss:w0rd",
         "http://10.0.0.1:3128"},
        {"loginWithoutPassword", true, "ivan@10.0.0.1:3128", true, true, "10.0.0.1", 3128, "ivan", ""},
        {"emptyLogin", true, ":secret@10.0.0.1:3128", true, false, "10.0.0.1", 0},
        {"socks",
         true,
         "socks5://127.0.0.1:1080",
         true,
         true,
         "127.0.0.1",
         1080,
         {},
         {},
         "socks5h://127.0.0.1:1080"},
        {"socksWithLogin", true, "SOCKS5://ivan:secret@proxy.local:1080", true, true, "proxy.local", 1080,
         "ivan", "secret", "socks5h://proxy.local:1080"},
        {"httpScheme",
         true,
         "http://proxy.local:3128",
         true,
         true,
         "proxy.local",
         3128,
         {},
         {},
         "http://proxy.local:3128"},
        {"unknownScheme", true, "ftp://proxy.local:21", true, false, "proxy.local", 0},
        {"ipv6", true, "[::1]:3128", true, true, "::1", 3128, {}, {}, "http://[::1]:3128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProxySetting p = ParseProxy(c.use, c.text);
        EXPECT_EQ(p.use, c.asked);
        EXPECT_EQ(p.valid, c.valid);
        if (c.asked) {
            EXPECT_EQ(p.host, c.host);
        }
        EXPECT_EQ(p.port, c.port);
        if (c.valid) {
            EXPECT_EQ(p.login, c.login);
            EXPECT_EQ(p.password, c.password);
        }
        if (!c.url.isEmpty()) {
            EXPECT_EQ(ProxyUrl(p), c.url);
        }
    }
}

TEST(Proxy, thePasswordIsNeverShown) {
    const struct {
        QString text, shown;
    } cases[] = {
        {"10.0.0.1:3128", "10.0.0.1:3128"},
        {"ivan:secret@10.0.0.1:3128", "ivan:***@10.0.0.1:3128"},
        {"ivan:p@ss:w0rd@10.0.0.1:3128", "ivan:***@10.0.0.1:3128"},
        {"socks5://ivan:secret@proxy:1080", "socks5://ivan:***@proxy:1080"},
        {"ivan@proxy:1080", "ivan@proxy:1080"},
        {"ivan:secret@", "ivan:***@"},
        {"ivan:secret@proxy", "ivan:***@proxy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ShownProxy(c.text), c.shown);
        EXPECT_FALSE(ProxyRefusal(c.text).contains(u"secret"));
        EXPECT_TRUE(ProxyRefusal(c.text).contains(c.shown));
    }
}

TEST(ProxyList, everyItemParsesOrTheListIsRefusedByTheBadOne) {
    const struct {
        const char* name;
        QString text;
        QStringList names; // empty: refused
        QString refused = {};
    } cases[] = {
        {"one", "127.0.0.1:3128", {"127.0.0.1:3128"}},
        {"blanksCommasLines", " a:1, b:2\r\nc:3\n\n", {"a:1", "b:2", "c:3"}},
        {"direct", "a:1 напрямую", {"a:1", "напрямую"}},
        {"loginsAndSocks", "ivan:secret@a:1,socks5://b:2", {"a:1", "b:2"}},
        {"aBadOneRefusesAll", "a:1 ivan:secret@b c:3", {}, "\"ivan:***@b\""},
        {"empty", " , ", {}, "\" , \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProxyList list = ParseProxyList(true, c.text);
        QStringList names;
        for (const ProxySetting& p : list.proxies)
            names.append(ProxyName(p));
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(list.valid(), c.refused.isEmpty());
        EXPECT_TRUE(list.refusal.contains(c.refused)) << list.refusal.toStdString();
        EXPECT_FALSE(list.refusal.contains(u"secret"));
    }
    // The word stands for no proxy at all on its requests.
    const ProxyList direct = ParseProxyList(true, kDirectWord);
    ASSERT_EQ(direct.proxies.size(), 1u);
    EXPECT_FALSE(direct.proxies.front().use);
    EXPECT_TRUE(direct.proxies.front().direct);
    EXPECT_TRUE(ParseProxyList(false, "a:1 b:2").proxies.empty());
}

TEST(ProxyList, everyPasswordOfAListIsHiddenAndTheRestKept) {
    EXPECT_EQ(ShownProxy("ivan:one@a:1, petr:two@b:2\nc:3 напрямую"),
              "ivan:***@a:1, petr:***@b:2\nc:3 напрямую");
}

} // namespace
