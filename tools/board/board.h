// A local job board answering every request the program makes, in the shapes
// of the real board, with the faults a real board shows. Tests start it
// in-process on an ephemeral loopback port; trudomir-board serves it for the
// demo and the benchmarks.
#pragma once

#include "tools/board/dataset.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace board {

enum class Fault : std::uint8_t {
    None,
    Status,    // an error status with an HTML error page
    Drop,      // the request is read, the connection closed without an answer
    Truncate,  // the headers promise the whole body, half of it comes, then the connection closes
    Stall,     // half of the body, a pause of stallMs, then the rest
    Captcha,   // a human check: an HTML page with a form, in place of the data (status from the rule)
    OtherCard, // a vacancy card answers with the card of another vacancy
    NoId,      // a listing whose first vacancy lacks its "id"
};
const char* faultName(Fault fault);

// The first `count` requests whose target contains `pattern` get `fault`.
struct FailRule {
    std::string pattern;
    int count = 1;
    Fault fault = Fault::Status;
    int status = 503;            // with Fault::Status and Fault::Captcha
    std::string retryAfter = {}; // with Fault::Status: a Retry-After header's value; empty for none
};

enum class Compression : std::uint8_t { None, Gzip, Deflate };

// How the board behaves; may be changed while it runs (setBehavior).
struct Behavior {
    Compression compression = Compression::None; // used when the request's Accept-Encoding allows it
    bool requireCookie = false;       // every path but "/" answers 403 without the session cookie from "/"
    int redirects = 0;                // "/" answers through a chain of this many 302s
    bool redirectLoop = false;        // "/" redirects for ever
    bool proxy = false;               // accept absolute-form targets and CONNECT, as an HTTP proxy
    int latencyMs = 0;                // before every answer
    int slowBodyBytesPerSecond = 0;   // bodies trickle at this rate; 0: at once
    int maxRequestsPerConnection = 0; // then "Connection: close"; 0: no limit
    // Random faults, each a probability per request whose target contains
    // faultPattern (empty: every request).
    double errorRate = 0, dropRate = 0, truncateRate = 0, stallRate = 0;
    int stallMs = 3000;
    std::string faultPattern;
    std::vector<FailRule> failFirst; // applied before the random faults
    // A peer address that sent more than banAfter requests within banSeconds
    // gets a human-check page with 403 to every request for banSeconds, then
    // is forgotten; 0: no bans.
    int banAfter = 0;
    int banSeconds = 60;
};

enum class CertKind : std::uint8_t {
    Valid,     // for 127.0.0.1, ::1, localhost and TlsOptions::hosts, signed by the CA of caFile()
    Expired,   // as Valid, but its validity ended yesterday
    WrongHost, // signed by the CA, but for another host only
    UnknownCa, // for the right hosts, signed by a CA that caFile() does not hold
};

struct TlsOptions {
    bool enabled = false;
    CertKind cert = CertKind::Valid;
    std::vector<std::string> hosts; // more names the certificate covers
    // Where the CA, certificate and key are kept ("board-ca.pem",
    // "board-cert.pem", "board-key.pem"): loaded when present, else made and
    // written there. Empty: made afresh in a temporary folder.
    std::string dir;
};

struct Options {
    std::string bind = "127.0.0.1";
    int port = 0; // 0: an ephemeral port
    DatasetOptions data;
    TlsOptions tls;
    Behavior behavior;
    int keepAliveSeconds = 60; // an idle kept-alive connection is closed after this
    bool recordRequests = true;
    std::function<void(const struct RequestRecord&)> onRequest; // called on the serving thread
};

struct RequestRecord {
    std::uint64_t connection =
        0; // numbered per accepted connection: equal numbers mean a kept-alive connection
    std::string method;
    std::string target; // as received: origin form, absolute form or CONNECT's host:port
    std::string path;   // origin-form path and query
    std::string host, cookie, acceptEncoding, userAgent, referer, accept;
    std::vector<std::string> headerNames; // every header received, in case-insensitive name order
    bool absoluteForm = false;            // the request line carried "http://host/..." (a proxy's request)
    bool tunnelled = false;               // arrived inside a CONNECT tunnel
    bool tls = false;
    int status = 0;            // what the board answered (0 when dropped)
    Fault fault = Fault::None; // the fault it applied
    std::string contentEncoding;
    std::chrono::system_clock::time_point time;
};

// The most the board served at once since it started or since resetLoad().
struct Load {
    int mostConnections = 0; // open
    int mostRequests = 0;    // being answered (latency included)
};

class Server {
public:
    explicit Server(Options options = {});
    ~Server(); // stops
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Returns once the board listens; throws std::runtime_error when it cannot.
    void start();
    // Prompt, also with idle kept-alive clients and in the middle of a stall.
    // Safe to call more than once and from any thread.
    void stop();
    bool running() const;

    int port() const;
    std::string baseUrl() const; // "http://127.0.0.1:PORT" or "https://..."
    std::string caFile() const;  // PEM a client must trust when TLS is on; empty otherwise
    std::string sessionCookieName() const;

    const Dataset& data() const;
    Behavior behavior() const;
    void setBehavior(const Behavior& behavior);
    void addFailRule(const FailRule& rule);

    std::vector<RequestRecord> requests() const;
    void clearRequests();

    Load load() const;
    void resetLoad();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace board
