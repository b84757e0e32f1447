// trudomir-board: the local job board as a program, for the demo and the
// benchmarks. Serves until SIGINT or SIGTERM.
#include "tools/board/board.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>

namespace {

// Reports a bad command line on stderr and ends with status 2, apart from the 1 that main returns
// when the server fails. [[noreturn]] is what lets the functions below finish in this call without
// returning a value.
[[noreturn]] void usageError(const QString& message) {
    std::fprintf(stderr, "trudomir-board: %s\n", qPrintable(message));
    std::exit(2);
}

// Compares the text with faultName() of the candidates, so the accepted words follow that
// function. The match is exact, case included. None is not among the candidates, so a rule cannot
// ask for it.
board::Fault parseFault(const QString& name) {
    // The names are those the request log prints.
    using enum board::Fault;
    for (const board::Fault fault : {Status, Drop, Truncate, Stall, Captcha, OtherCard, NoId})
        if (name == QLatin1String(board::faultName(fault)))
            return fault;
    usageError("unknown fault " + name);
}

// "PATTERN:COUNT[:FAULT[:STATUS[:RETRY_AFTER]]]", e.g. "/api/v1/vacancies/:3:status:503";
// a human check answers 200 unless a status is given.
board::FailRule parseFailRule(const QString& text) {
    // PATTERN itself cannot hold a colon, because the split comes first. The example above gives
    // four parts: the pattern "/api/v1/vacancies/", the count 3, the fault Status and the status
    // 503.
    const QStringList parts = text.split(':');
    // ok carries the first failure to the end. toInt overwrites it, so later numbers are read only
    // while it is still true; otherwise a good status would hide a bad count.
    bool ok = parts.size() >= 2;
    board::FailRule rule;
    if (ok) {
        rule.pattern = parts[0].toStdString();
        rule.count = parts[1].toInt(&ok);
    }
    if (ok && parts.size() >= 3)
        rule.fault = parseFault(parts[2]);
    // Has to come before the status part is read, so that a given status wins: "/:1:captcha"
    // leaves 200, "/:1:captcha:403" ends with 403.
    if (rule.fault == board::Fault::Captcha)
        rule.status = 200;
    if (ok && parts.size() >= 4)
        rule.status = parts[3].toInt(&ok);
    // An HTTP date holds colons of its own: the rest of the rule is the value.
    if (ok && parts.size() >= 5)
        rule.retryAfter = parts.mid(4).join(':').toStdString();
    // An unknown fault name has already ended the program in parseFault. What is refused here is a
    // rule of fewer than two parts, or a count or status that is no integer.
    if (!ok)
        usageError("--fail-first wants PATTERN:COUNT[:FAULT[:STATUS[:RETRY_AFTER]]], not " + text);
    return rule;
}

} // namespace

// Turns the command line into board::Options, refusing bad values on the way, then starts the
// server and sleeps until a stop signal. The exit status is 0 after a signal, 1 when the server
// throws and 2 for a value refused here.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("trudomir-board");
    QCommandLineParser parser;
    parser.setApplicationDescription("A local job board that answers every request of the Trudomir vacancy "
                                     "parser: site pages, the site's and "
                                     "the API's vacancy interfaces, cards and the geo lookup, with generated "
                                     "Russian data and optional faults.");
    parser.addHelpOption();
    // The strings of an entry are its name, description, value name and default. An entry without
    // a value name is a switch, read with isSet(). A default gives value() something to parse when
    // the option is not on the command line; integer() and real() below count on it, so a numeric
    // option added here needs one too.
    const QList<QCommandLineOption> options{
        {"port", "Port to listen on (0: any free one).", "port", "8080"},
        {"bind", "Address to listen on; loopback unless told otherwise.", "address", "127.0.0.1"},
        {"seed", "Seed of the generated data.", "n", "1"},
        {"count", "Number of vacancies.", "n", "12000"},
        {"companies", "Number of companies (0: one per twenty vacancies).", "n", "0"},
        {"overcap",
         "Lay the vacancies out for searches over the 9975 a query reaches: Продажи 79 %, its roles and "
         "employer types in fixed shares (see README.md); with --count 60000 a category, a role and a role's "
         "direct employers are each over the cap, one of them over twice it."},
        {"description-contacts",
         "Give each company a pool of phones, e-mails and contact persons that its cards mostly draw from, "
         "and about 40 % of descriptions a paragraph of contacts in the forms people write them, with "
         "numbers that are no phones (incomes, dates, vacancy and registration numbers) here and there (see "
         "README.md)."},
        {"now", "The board's present, ISO 8601 (dates and periods count back from it).", "time",
         "2026-12-01T12:00:00+03:00"},
        {"tls", "Serve HTTPS with a certificate made at start (see --tls-dir)."},
        {"tls-dir", "Keep the CA, certificate and key in this folder, reusing them when present.", "dir"},
        {"tls-cert", "Certificate to present: valid, expired, wrong-host or unknown-ca.", "kind", "valid"},
        {"tls-host", "Another host name the certificate covers (repeatable).", "name"},
        {"compress", "Compress answers when the client accepts it: none, gzip or deflate.", "coding", "none"},
        {"require-cookie", "Answer 403 to every path but / without the session cookie / sets."},
        {"redirects", "Answer / through a chain of this many redirects.", "n", "0"},
        {"redirect-loop", "Make / redirect for ever."},
        {"proxy", "Also act as an HTTP proxy to itself (absolute-form targets and CONNECT)."},
        {"latency-ms", "Wait this long before every answer.", "ms", "0"},
        {"slow-body", "Send bodies at this many bytes per second.", "bps", "0"},
        {"error-rate", "Share of requests answered with a 5xx status.", "p", "0"},
        {"drop-rate", "Share of requests whose connection is closed without an answer.", "p", "0"},
        {"truncate-rate", "Share of answers cut off after half of the body.", "p", "0"},
        {"stall-rate", "Share of answers that pause after half of the body.", "p", "0"},
        {"stall-ms", "Length of a stall.", "ms", "3000"},
        {"fault-pattern", "Random faults hit only targets containing this text.", "text"},
        {"fail-first",
         "Fail the first COUNT requests whose target contains PATTERN: "
         "PATTERN:COUNT[:FAULT[:STATUS[:RETRY_AFTER]]], FAULT one of status, drop, truncate, stall, captcha, "
         "other-card, no-id (repeatable).",
         "rule"},
        {"ban-after",
         "Answer every request from a peer address that sent more than N requests within SECONDS (60 when "
         "left out) with a human-check page and 403 for SECONDS, then forget it: N[:SECONDS].",
         "rule"},
        {"max-requests", "Close a kept-alive connection after this many requests (0: never).", "n", "0"},
        {"verbose", "Print every request."},
    };
    parser.addOptions(options);
    // Handles --help and unknown options by itself and ends the program for them. The parser holds
    // no values before this call, so the lambdas below may only run after it.
    parser.process(app);

    // toLongLong wants the whole text to be a number, so "12.5", "10k" and an empty value end in a
    // usage error instead of being cut short.
    auto integer = [&](const char* name) {
        bool ok = false;
        const qlonglong v = parser.value(name).toLongLong(&ok);
        if (!ok)
            usageError(QString("--%1 wants a whole number").arg(name));
        return v;
    };
    // Both ends of the range are accepted. Five percent is written 0.05; "5" is refused, not read
    // as a percentage.
    auto real = [&](const char* name) {
        bool ok = false;
        const double v = parser.value(name).toDouble(&ok);
        if (!ok || v < 0 || v > 1)
            usageError(QString("--%1 wants a share between 0 and 1").arg(name));
        return v;
    };

    board::Options o;
    o.port = static_cast<int>(integer("port"));
    o.bind = parser.value("bind").toStdString();
    // A negative seed is accepted and wraps around: --seed=-1 becomes 18446744073709551615.
    o.data.seed = static_cast<std::uint64_t>(integer("seed"));
    o.data.vacancies = static_cast<int>(integer("count"));
    o.data.companies = static_cast<int>(integer("companies"));
    o.data.overCap = parser.isSet("overcap");
    o.data.descriptionContacts = parser.isSet("description-contacts");
    // A time without an offset is taken as local time and so depends on the machine's zone. With
    // an offset it is fixed: the default text gives 1796115600, the same instant as the default of
    // DatasetOptions::now.
    const QDateTime now = QDateTime::fromString(parser.value("now"), Qt::ISODate);
    if (!now.isValid())
        usageError("--now wants an ISO 8601 time such as 2026-12-01T12:00:00+03:00");
    o.data.now = now.toSecsSinceEpoch();
    o.tls.enabled = parser.isSet("tls");
    o.tls.dir = parser.value("tls-dir").toStdString();
    const QString cert = parser.value("tls-cert");
    // An unknown word reaches the comma expression: usageError ends the program, and the value
    // after the comma only gives the last branch the type of the others. The --compress choice
    // below works the same way.
    o.tls.cert = cert == "valid"        ? board::CertKind::Valid
                 : cert == "expired"    ? board::CertKind::Expired
                 : cert == "wrong-host" ? board::CertKind::WrongHost
                 : cert == "unknown-ca" ? board::CertKind::UnknownCa
                                        : (usageError("unknown --tls-cert " + cert), board::CertKind::Valid);
    for (const QString& host : parser.values("tls-host"))
        o.tls.hosts.push_back(host.toStdString());
    const QString compress = parser.value("compress");
    // A reference, so what is assigned through b lands in o.behavior; all of it has to be set
    // before o goes to the server.
    board::Behavior& b = o.behavior;
    b.compression = compress == "gzip"      ? board::Compression::Gzip
                    : compress == "deflate" ? board::Compression::Deflate
                    : compress == "none"
                        ? board::Compression::None
                        : (usageError("unknown --compress " + compress), board::Compression::None);
    b.requireCookie = parser.isSet("require-cookie");
    b.redirects = static_cast<int>(integer("redirects"));
    b.redirectLoop = parser.isSet("redirect-loop");
    b.proxy = parser.isSet("proxy");
    b.latencyMs = static_cast<int>(integer("latency-ms"));
    b.slowBodyBytesPerSecond = static_cast<int>(integer("slow-body"));
    b.errorRate = real("error-rate");
    b.dropRate = real("drop-rate");
    b.truncateRate = real("truncate-rate");
    b.stallRate = real("stall-rate");
    b.stallMs = static_cast<int>(integer("stall-ms"));
    b.faultPattern = parser.value("fault-pattern").toStdString();
    for (const QString& rule : parser.values("fail-first"))
        b.failFirst.push_back(parseFailRule(rule));
    b.maxRequestsPerConnection = static_cast<int>(integer("max-requests"));
    if (parser.isSet("ban-after")) {
        const QStringList parts = parser.value("ban-after").split(u':');
        // okSeconds starts true because that part is optional: "100" leaves banSeconds at its
        // default, "100:30" sets both, and "100:" fails, since an empty text is no number.
        bool okCount = false, okSeconds = true;
        b.banAfter = parts.value(0).toInt(&okCount);
        if (parts.size() > 1)
            b.banSeconds = parts.at(1).toInt(&okSeconds);
        // Three or more parts are refused, as are zero and negative values. The test of banSeconds
        // also covers the default.
        if (!okCount || !okSeconds || parts.size() > 2 || b.banAfter < 1 || b.banSeconds < 1)
            usageError("--ban-after wants N[:SECONDS], not " + parser.value("ban-after"));
    }
    // The program does not read the log; printing it is optional.
    o.recordRequests = false;
    if (parser.isSet("verbose")) {
        o.onRequest = [](const board::RequestRecord& r) {
            // Static, so that all calls lock the same mutex and lines of requests handled at the
            // same time do not mix. std::endl flushes each line, which keeps the log current when
            // it goes to a pipe or a file.
            static std::mutex out;
            const std::lock_guard lock(out);
            std::cout << r.connection << ' ' << r.method << ' ' << r.target << ' ' << r.status
                      << (r.fault != board::Fault::None ? std::string(" fault=") + board::faultName(r.fault)
                                                        : "")
                      << (r.contentEncoding.empty() ? "" : " " + r.contentEncoding) << std::endl;
        };
    }

    // Block the stop signals before any thread starts, then wait for one here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit the mask of the thread that creates them, hence the block before
    // start(). A signal that comes early stays pending until sigwait takes it; unblocked, its
    // default action would end the process without server.stop().
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        board::Server server(o);
        server.start();
        // Printed after start() and flushed, so a script reading the output learns the address
        // while the server runs.
        std::cout << "trudomir-board: " << server.data().vacancies.size() << " vacancies of "
                  << server.data().companies.size() << " companies at " << server.baseUrl() << std::endl;
        if (o.tls.enabled)
            std::cout << "trudomir-board: CA file " << server.caFile() << std::endl;
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    } catch (const std::exception& e) {
        // Unwinding has left the try block by now, so a server that was constructed is already
        // destroyed when the message is printed.
        std::fprintf(stderr, "trudomir-board: %s\n", e.what());
        return 1;
    }
    return 0;
}
