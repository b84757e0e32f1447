// squid on loopback for tests that go through a real proxy server asking
// for a login: the one it lets through is "recruiter", password "s3cret".
#pragma once

#include "tests/support/loopback.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

inline const QString kSquid = QStringLiteral("/usr/sbin/squid");
inline const QString kPasswordAuth = QStringLiteral("/usr/lib/squid/basic_ncsa_auth");
// The one login squid lets through: "recruiter", password "s3cret" (MD5-crypt).
inline const QByteArray kPasswords = "recruiter:$1$trudomir$GpwLl1cXnLRn1wTZwpSEI1\n";

// squid with its own configuration in a temporary folder, on a loopback
// port, asking every client for a login, caching nothing; going out from
// its own loopback address when given one, so the board tells it apart.
class Squid {
public:
    explicit Squid(const QString& outgoing = {}) : port_(FreeLoopbackPort()) {
        // Run as root, squid works as its own user, which must write here.
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::WriteOther | QFileDevice::ExeOther);
        const QString d = dir_.path();
        QFile passwords(d + "/passwords");
        if (!passwords.open(QIODevice::WriteOnly))
            return;
        passwords.write(kPasswords);
        passwords.close();
        QFile conf(d + "/squid.conf");
        if (!conf.open(QIODevice::WriteOnly))
            return;
        conf.write(QStringLiteral("http_port 127.0.0.1:%1\n"
                                  "visible_hostname trudomir-test\n"
                                  "pid_filename %2/squid.pid\n"
                                  "cache_log %2/cache.log\n"
                                  "access_log stdio:%2/access.log\n"
                                  "coredump_dir %2\n"
                                  "cache deny all\n"
                                  "strip_query_terms off\n"
                                  "cache_mem 8 MB\n"
                                  "netdb_filename none\n"
                                  "pinger_enable off\n"
                                  "shutdown_lifetime 0 seconds\n"
                                  "auth_param basic program %3 %2/passwords\n"
                                  "auth_param basic realm trudomir-test\n"
                                  "acl loopback src 127.0.0.1/32\n"
                                  "acl login proxy_auth REQUIRED\n"
                                  "http_access allow loopback login\n"
                                  "http_access deny all\n")
                       .arg(port_)
                       .arg(d, kPasswordAuth)
                       .toUtf8() +
                   (outgoing.isEmpty() ? QByteArray() : "tcp_outgoing_address " + outgoing.toUtf8() + "\n"));
        conf.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(kSquid, {"-N", "-f", d + "/squid.conf"});
        for (int i = 0; i < 300 && !PortAccepts(port_); ++i)
            QThread::msleep(50);
    }
    ~Squid() {
        process_.terminate();
        if (!process_.waitForFinished(10000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    Squid(const Squid&) = delete;
    Squid& operator=(const Squid&) = delete;

    bool running() const { return PortAccepts(port_); }
    int port() const { return port_; }
    QString accessLog() const {
        QFile f(dir_.path() + "/access.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString diagnostics() {
        QFile f(dir_.path() + "/cache.log");
        const QString cacheLog = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        return QString::fromUtf8(process_.readAll()) + cacheLog;
    }

private:
    QTemporaryDir dir_;
    int port_;
    QProcess process_;
};
