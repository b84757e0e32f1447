/*
 * Serves a job board over HTTP or HTTPS from an in-memory dataset and spoils answers on request
 * with errors, cuts, stalls or a captcha page. start() binds the port and runs httplib's accept
 * loop on a listener thread; each accepted socket gets its own thread, where serve() loops over
 * the requests. httplib parses a request and calls handle(), which picks a fault, lets route()
 * choose the page and answer() prepare the body, then logs the request. The connection reaches
 * these methods through the thread-local tCurrent, so they must run on its thread. Behaviour,
 * connections and cached searches have separate mutexes.
 */
#include "tools/board/board.h"

#include "tools/board/pages.h"
#include "tools/board/query.h"
#include "tools/board/tls.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace board {

const char* faultName(Fault fault) {
    switch (fault) {
    case Fault::None:
        return "none";
    case Fault::Status:
        return "status";
    case Fault::Drop:
        return "drop";
    case Fault::Truncate:
        return "truncate";
    case Fault::Stall:
        return "stall";
    case Fault::Captcha:
        return "captcha";
    case Fault::OtherCard:
        return "other-card";
    case Fault::NoId:
        return "no-id";
    }
    // Reached only by a value outside the cases above; with no default label, a compiler can still
    // warn about an enumerator that has no name here.
    return "?";
}

namespace {

using Body = std::shared_ptr<const std::string>;

// Bounds the waits inside a request and for a connection's first byte. The idle time between
// requests comes from options.keepAliveSeconds instead.
constexpr int kReadTimeoutMs = 5000;
constexpr char kCookieName[] = "trudomir_session";
// The content type byte that opens a TLS handshake record. An HTTP request starts with a method
// letter, so the first byte alone tells the two apart.
constexpr unsigned char kTlsHandshakeRecord = 0x16;

class ConnectionStream;

// One accepted connection, seen by the handler of its requests through
// tCurrent (the handler runs on the connection's thread).
struct Connection {
    int fd = -1;
    // Counted from 1 and copied into every RequestRecord, so the log shows which requests shared a
    // connection.
    std::uint64_t number = 0;
    // Once set, the stream reads and writes through TLS. startTls() creates it, and serve() frees
    // it even when the handshake failed.
    SSL* ssl = nullptr;
    bool tlsPort = false; // the board speaks TLS, whatever this connection turned out to be
    // Stays set after a tunnel starts, which is why route() looks at tunnelled as well before
    // refusing a request.
    bool plainOnTls = false;
    bool tunnelled = false;
    bool tunnelAccepted = false; // a CONNECT was answered: the tunnel starts after this answer
    bool drop = false;           // write nothing more, close
    std::string remoteIp, localIp;
    int remotePort = 0, localPort = 0;
    // Points at a local of serve(), so it is valid only while that connection is being served. The
    // body provider in answer() uses it to flush.
    ConnectionStream* stream = nullptr;
};
// Set by serve() before the first request and cleared after the last. handle(), route() and the
// body provider dereference it without a null check.
thread_local Connection* tCurrent = nullptr;

// True also when the peer has closed or the socket failed, as poll reports those as events too;
// the read that follows finds out which. A signal restarts the wait with the full timeout.
bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r >= 0)
            return r > 0;
        if (errno != EINTR)
            return false;
    }
}

// Returns the port in host byte order and puts the address into ip. Any family other than AF_INET
// is read as IPv6.
int addressText(const sockaddr_storage& addr, std::string& ip) {
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        ip = text;
        return ntohs(a.sin_port);
    }
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    ip = text;
    return ntohs(a.sin6_port);
}

// httplib's request parser reads through this, a byte at a time, and writes
// an answer's headers and body separately: reads are buffered, and writes
// gathered until flush() so that an answer leaves in one send. Plain or TLS;
// silent once the connection is dropped.
class ConnectionStream final : public httplib::Stream {
public:
    explicit ConnectionStream(Connection& c) : c_(c) {}

    // SSL_pending matters because OpenSSL may already hold decrypted bytes it took off the socket;
    // poll would not see them and the wait would time out with data at hand.
    bool buffered() const { return off_ < len_ || (c_.ssl && SSL_pending(c_.ssl) > 0); }
    bool is_readable() const override { return buffered() || waitReadable(c_.fd, kReadTimeoutMs); }
    bool is_writable() const override { return !c_.drop; }

    // Refills in_ only when it is used up, then hands out what is there, which may be less than
    // size. With 300 bytes buffered and a size of 1, one byte is copied and 299 wait for the next
    // calls.
    ssize_t read(char* ptr, size_t size) override {
        if (off_ == len_) {
            off_ = len_ = 0;
            // Gathered output must leave before this blocks on the peer, which may be waiting for
            // it, such as a client that holds its body back until it sees "100 Continue".
            if (!out_.empty() && !flush())
                return -1;
            const int n = c_.ssl ? tlsRead() : plainRead();
            if (n <= 0)
                return n;
            len_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, len_ - off_);
        std::memcpy(ptr, in_ + off_, n);
        off_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (c_.drop)
            return -1;
        // Success here means gathered, not sent: a broken connection shows up only at a later
        // flush().
        out_.append(ptr, size);
        if (out_.size() >= kFlushAt && !flush())
            return -1;
        return static_cast<ssize_t>(size);
    }

    // Sends everything gathered, looping over partial writes. The buffer is emptied even on
    // failure, so the rest of a broken answer is never sent later, and a dropped connection
    // discards its output and reports false.
    bool flush() {
        std::size_t done = 0;
        while (done < out_.size() && !c_.drop) {
            const ssize_t n =
                c_.ssl ? SSL_write(c_.ssl, out_.data() + done, static_cast<int>(out_.size() - done))
                       : ::send(c_.fd, out_.data() + done, out_.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                // Only a plain send interrupted by a signal is retried; any other failure, and
                // every SSL_write failure, ends the flush.
                if (!c_.ssl && n < 0 && errno == EINTR)
                    continue;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        const bool ok = done == out_.size();
        out_.clear();
        return ok && !c_.drop;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.remoteIp;
        port = c_.remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = c_.localIp;
        port = c_.localPort;
    }
    socket_t socket() const override { return c_.fd; }

    // Waits for the next request of a kept-alive connection. A plain socket
    // waits inside recv (its receive timeout is the keep-alive time), which
    // saves a poll per request; stop() wakes it by shutting the socket down.
    bool awaitRequest(int keepAliveMs) {
        // Bytes left over from the previous read count as the next request, so pipelined requests
        // are served without waiting.
        if (buffered())
            return true;
        // TLS has to poll: a recv here would take encrypted bytes away from OpenSSL and break the
        // session.
        if (c_.ssl)
            return waitReadable(c_.fd, keepAliveMs);
        // buffered() was false, so in_ holds nothing unread and may be overwritten. A closed peer,
        // an expired keep-alive time and the shutdown by stop() all end in n <= 0, which ends the
        // connection.
        const ssize_t n = ::recv(c_.fd, in_, sizeof in_, 0);
        if (n <= 0)
            return false;
        off_ = 0;
        len_ = static_cast<std::size_t>(n);
        return true;
    }

private:
    // A long body leaves in pieces of about this size instead of being gathered whole. A single
    // larger write is appended first and then sent at once.
    static constexpr std::size_t kFlushAt = 256 * 1024;

    int plainRead() {
        // Most reads find the request already there: try before polling.
        ssize_t n = ::recv(c_.fd, in_, sizeof in_, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Polling first limits this wait to kReadTimeoutMs; the blocking recv alone would wait
            // as long as the socket's keep-alive timeout.
            if (!waitReadable(c_.fd, kReadTimeoutMs))
                return -1;
            n = ::recv(c_.fd, in_, sizeof in_, 0);
        }
        return static_cast<int>(n);
    }
    int tlsRead() {
        if (SSL_pending(c_.ssl) == 0 && !waitReadable(c_.fd, kReadTimeoutMs))
            return -1;
        const int n = SSL_read(c_.ssl, in_, sizeof in_);
        // A TLS error is reported as end of stream, while a timeout above gives -1; read() passes
        // both on as they are.
        return n < 0 ? 0 : n;
    }

    Connection& c_;
    // Sixteen KiB is also the most plaintext a single TLS record can carry.
    char in_[16384];
    std::size_t off_ = 0, len_ = 0;
    std::string out_;
};

// A thread per connection: a kept-alive or stalled client never makes another
// wait for a pool thread. SIGPIPE is blocked on them, as OpenSSL writes with write().
class ConnectionThreads final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override {
        // Finished threads are joined whenever a new connection arrives, so the list does not grow
        // with every connection ever made. The join is brief, since done is the last thing a
        // thread sets.
        std::erase_if(threads_, [](Worker& w) {
            if (!*w.done)
                return false;
            w.thread.join();
            return true;
        });
        // Shared between the thread and its Worker because the vector may move its Workers while
        // the thread is running; the flag itself must stay in place.
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back({std::thread([fn = std::move(fn), done] {
                                sigset_t set;
                                sigemptyset(&set);
                                sigaddset(&set, SIGPIPE);
                                pthread_sigmask(SIG_BLOCK, &set, nullptr);
                                fn();
                                *done = true;
                            }),
                            done});
    }
    // Blocks until every connection has ended. Server::stop() therefore sets stopping and shuts
    // the sockets down before it joins the listener, whose loop calls this on its way out.
    void shutdown() override {
        for (Worker& w : threads_)
            w.thread.join();
        threads_.clear();
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> threads_;
};

// The first item that names the coding, or "*", decides. For "gzip", the header "br, gzip;q=0.5"
// gives true and "gzip;q=0, *" gives false. Only the header's letters are lowered, so coding must
// be passed in lower case. An empty header accepts nothing.
bool accepts(const std::string& acceptEncoding, std::string_view coding) {
    std::string_view rest = acceptEncoding;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const std::size_t semi = item.find(';');
        std::string_view name = item.substr(0, semi);
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        const bool match = name == "*" || std::equal(name.begin(), name.end(), coding.begin(), coding.end(),
                                                     [](char a, char b) { return std::tolower(a) == b; });
        if (!match)
            continue;
        if (semi != std::string_view::npos) {
            std::string_view q = item.substr(semi + 1);
            const std::size_t eq = q.find('=');
            // Only a weight above zero accepts the coding. Text that is not a number reads as 0
            // and so refuses it; a parameter without "=" is ignored.
            if (eq != std::string_view::npos &&
                std::strtod(std::string(q.substr(eq + 1)).c_str(), nullptr) <= 0)
                return false;
        }
        return true;
    }
    return false;
}

std::string compress(const std::string& body, Compression how) {
    z_stream z{};
    // gzip: 16 + window bits; deflate: the zlib format, as the coding's name means.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, how == Compression::Gzip ? 31 : 15, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib: deflateInit2 failed");
    // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH completes
    // the stream and no output loop is needed. Anything but Z_STREAM_END is thrown as an error.
    std::string out(deflateBound(&z, static_cast<uLong>(body.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (r != Z_STREAM_END)
        throw std::runtime_error("zlib: deflate failed");
    return out;
}

bool contains(std::string_view text, std::string_view pattern) {
    // An empty pattern is found in any text, so a fail rule with an empty pattern applies to every
    // target.
    return text.find(pattern) != std::string_view::npos;
}

// Gives the first cookie of that name, or an empty string when there is none; a cookie with an
// empty value looks the same to the caller.
std::string cookieValue(const std::string& header, std::string_view name) {
    std::string_view rest = header;
    while (!rest.empty()) {
        const std::size_t semi = rest.find(';');
        std::string_view item = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        // The "=" must follow the name directly, so "trudomir_session2=x" is not taken for
        // "trudomir_session". The size test comes first because it keeps the index in range.
        if (item.size() > name.size() && item.substr(0, name.size()) == name && item[name.size()] == '=')
            return std::string(item.substr(name.size() + 1));
    }
    return {};
}

const std::string kJson = "application/json; charset=utf-8";
const std::string kHtml = "text/html; charset=utf-8";

using ProcessRequest = std::function<bool(httplib::Stream&, bool, bool&)>;

class HttpServer final : public httplib::Server {
public:
    using Serve = std::function<bool(int fd, const ProcessRequest&)>;
    explicit HttpServer(Serve serve) : serve_(std::move(serve)) {}

private:
    // httplib's own loop waits out an idle kept-alive client before it sees a
    // stop, and knows nothing of CONNECT tunnels; the board runs its own.
    bool process_and_close_socket(socket_t sock) override {
        // httplib leaves closing the socket to this override, so serve_ has to close sock on every
        // path.
        return serve_(sock, [this](httplib::Stream& s, bool close, bool& closed) {
            return process_request(s, close, closed, nullptr);
        });
    }

    Serve serve_;
};

} // namespace

struct Server::Impl {
    // The fault generator starts from the dataset's seed, so the same requests in the same order
    // meet the same faults on each run.
    explicit Impl(Options o)
        : options(std::move(o)), data(sharedDataset(options.data)), faultRng(options.data.seed) {
        behavior = std::make_shared<const Behavior>(options.behavior);
        for (const FailRule& r : options.behavior.failFirst)
            remaining.push_back(r.count);
    }

    // Must stay declared before data and faultRng: members are initialised in declaration order,
    // and both are built from it.
    Options options;
    std::shared_ptr<const Dataset> data;
    // Made by the first start() with TLS enabled and kept through stop(), so a restarted board
    // uses the same material.
    std::unique_ptr<TlsMaterial> tls;
    std::unique_ptr<HttpServer> http;
    std::thread listener;
    // Held for the whole of start() and stop(), so they cannot overlap. It is taken before the
    // other mutexes.
    std::mutex lifecycle;
    int boundPort = 0;

    mutable std::mutex mutex; // behaviour, fault state, sessions, log
    // Never changed in place: setBehavior() and addFailRule() put a new object here, so a request
    // under way keeps the snapshot it began with.
    std::shared_ptr<const Behavior> behavior;
    // Runs parallel to behavior->failFirst by index, so both must be changed under the same hold
    // of mutex.
    std::vector<int> remaining; // per fail rule
    struct PeerCount {
        std::chrono::steady_clock::time_point since; // of the count, or of the ban
        int requests = 0;
        bool banned = false;
    };
    std::map<std::string, PeerCount> peers; // by address, with banAfter
    // Whether the peer is banned, counting this request.
    bool banned(const std::string& peer, const Behavior& b);
    // Guarded by mutex. It also supplies the session ids, so each visit to the home page shifts
    // the random faults that follow.
    std::mt19937_64 faultRng;
    std::set<std::string> sessions;
    std::vector<RequestRecord> log;

    mutable std::mutex connections; // also guards load and answering
    // Descriptors being served, which stop() shuts down to wake their threads. An entry must go
    // before its descriptor is closed.
    std::set<int> liveFds;
    std::atomic<std::uint64_t> connectionCount{0};
    Load load;
    int answering = 0;

    std::mutex stopMutex;
    std::condition_variable stopCv;
    std::atomic<bool> stopping{false};

    std::mutex cacheMutex;
    // Most recently used first, at most 64 filters. The entries never go stale, because the
    // dataset they index is const.
    std::list<std::pair<SearchFilter, std::shared_ptr<const std::vector<std::uint32_t>>>> cache;

    std::shared_ptr<const Behavior> currentBehavior() const {
        const std::lock_guard lock(mutex);
        return behavior;
    }

    // Sleeps unless the board stops first; false when it does.
    bool sleepFor(int ms) {
        if (ms <= 0)
            return !stopping;
        std::unique_lock lock(stopMutex);
        // wait_for returns the predicate's value, so true from it means the board is stopping, and
        // the result is turned round for the caller.
        return !stopCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
    }

    std::shared_ptr<const std::vector<std::uint32_t>> selection(const SearchFilter& filter) {
        {
            const std::lock_guard lock(cacheMutex);
            for (auto it = cache.begin(); it != cache.end(); ++it) {
                if (it->first == filter) {
                    // splice relinks the node without copying it, so the iterator stays valid and
                    // can still be read on the next line.
                    cache.splice(cache.begin(), cache, it);
                    return it->second;
                }
            }
        }
        // The search runs without the lock so that a slow one does not hold up other requests. Two
        // threads may compute the same filter at once; both results are equal, and the spare entry
        // ages out.
        auto found = std::make_shared<const std::vector<std::uint32_t>>(selectVacancies(*data, filter));
        const std::lock_guard lock(cacheMutex);
        cache.emplace_front(filter, found);
        if (cache.size() > 64)
            cache.pop_back();
        return found;
    }

    bool serve(int fd, const ProcessRequest& process);
    bool startTls(Connection& c);
    httplib::Server::HandlerResponse handle(const httplib::Request& req, httplib::Response& res);
    void route(const httplib::Request& req, const Target& target, httplib::Response& res, RequestRecord& rec,
               const Behavior& b, Fault fault);
    void answer(httplib::Response& res, int status, const std::string& type, Body body,
                const httplib::Request& req, RequestRecord& rec, const Behavior& b, Fault fault);
};

// The handshake must find its first bytes still on the socket, not in the stream's buffer. serve()
// therefore only peeks at a new connection's first byte, and in a tunnel the client waits for the
// CONNECT answer before it speaks TLS.
bool Server::Impl::startTls(Connection& c) {
    c.ssl = SSL_new(tls->context());
    if (!c.ssl || SSL_set_fd(c.ssl, c.fd) != 1)
        return false;
    return SSL_accept(c.ssl) == 1;
}

// The caller holds mutex. With banAfter 3, requests one to three pass and the fourth makes 4 > 3,
// which starts the ban. Requests during a ban are not counted and do not lengthen it; the first
// one after banSeconds opens a new count at 1.
bool Server::Impl::banned(const std::string& peer, const Behavior& b) {
    const auto now = std::chrono::steady_clock::now();
    PeerCount& count = peers[peer];
    if (now - count.since >= std::chrono::seconds(b.banSeconds))
        count = PeerCount{now, 0, false};
    if (!count.banned && ++count.requests > b.banAfter)
        count = PeerCount{now, 0, true};
    return count.banned;
}

// Owns fd from here on and closes it on every path, including the refusal while stopping.
bool Server::Impl::serve(int fd, const ProcessRequest& process) {
    Connection c;
    c.fd = fd;
    c.number = ++connectionCount;
    c.tlsPort = tls != nullptr;
    {
        // The test and the insert share one lock. stop() sets stopping before it takes this lock
        // to walk liveFds, so a socket is either refused here or shut down there, and none slips
        // between.
        const std::lock_guard lock(connections);
        if (stopping) {
            ::close(fd);
            return false;
        }
        liveFds.insert(fd);
        load.mostConnections = std::max(load.mostConnections, static_cast<int>(liveFds.size()));
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const timeval keepAlive{options.keepAliveSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &keepAlive, sizeof keepAlive);
    sockaddr_storage addr{};
    socklen_t addrLen = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &addrLen) == 0)
        c.remotePort = addressText(addr, c.remoteIp);
    // getpeername overwrote the length with the size it used, so it is reset before the next call.
    addrLen = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addrLen) == 0)
        c.localPort = addressText(addr, c.localIp);

    tCurrent = &c;
    ConnectionStream stream(c);
    c.stream = &stream;
    bool ok = true;
    if (c.tlsPort) {
        // A proxy client speaks plain HTTP to the same port before it tunnels.
        unsigned char first = 0;
        // MSG_PEEK leaves the byte in place for whoever reads next, SSL_accept or the request
        // parser.
        ok = waitReadable(fd, kReadTimeoutMs) && ::recv(fd, &first, 1, MSG_PEEK) == 1;
        if (ok && first == kTlsHandshakeRecord)
            ok = startTls(c);
        else
            c.plainOnTls = true;
    }
    for (int served = 0; ok && !stopping;) {
        if (!stream.awaitRequest(options.keepAliveSeconds * 1000))
            break;
        // stop() may have come during the wait, so a request that arrived with it is not started.
        if (stopping)
            break;
        // Read again for each request, so a changed behaviour also reaches connections already
        // open. Zero or less means no limit.
        const int limit = currentBehavior()->maxRequestsPerConnection;
        // With a limit of 2 the first request gives 0 + 1 >= 2, false, and the second 1 + 1 >= 2,
        // true. httplib is told before it answers, so it can announce the close.
        const bool last = limit > 0 && served + 1 >= limit;
        bool closed = false;
        ok = process(stream, last, closed);
        // flush() comes first in the condition so that it always runs: an answer must leave even
        // when it is the connection's last or its processing failed.
        ok = stream.flush() && ok && !closed && !last;
        ++served;
        // The 200 for CONNECT has just been flushed in the clear, so only now may the handshake
        // begin. On a plain port, or when TLS is already running, the tunnel simply goes on over
        // the same stream.
        if (ok && c.tunnelAccepted) {
            c.tunnelAccepted = false;
            c.tunnelled = true;
            if (c.tlsPort && !c.ssl)
                ok = startTls(c);
        }
    }
    tCurrent = nullptr;
    if (c.ssl) {
        // A dropped connection gets no close_notify, so the client sees a cut rather than an
        // orderly end.
        if (!c.drop)
            SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
    }
    {
        // The entry goes before close(), because the kernel may give the number to a new
        // connection at once; a late erase would remove that one's entry.
        const std::lock_guard lock(connections);
        liveFds.erase(fd);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return true;
}

httplib::Server::HandlerResponse Server::Impl::handle(const httplib::Request& req, httplib::Response& res) {
    // Counts the request from here until handle() returns by any path, latency included. The body
    // is sent after that, so its sending is not counted.
    struct Answering {
        Impl& d;
        explicit Answering(Impl& impl) : d(impl) {
            const std::lock_guard lock(d.connections);
            d.load.mostRequests = std::max(d.load.mostRequests, ++d.answering);
        }
        ~Answering() {
            const std::lock_guard lock(d.connections);
            --d.answering;
        }
    } const answering(*this);
    Connection& c = *tCurrent;
    RequestRecord rec;
    rec.connection = c.number;
    rec.method = req.method;
    rec.target = req.target;
    rec.host = req.get_header_value("Host");
    rec.cookie = req.get_header_value("Cookie");
    rec.acceptEncoding = req.get_header_value("Accept-Encoding");
    rec.userAgent = req.get_header_value("User-Agent");
    rec.referer = req.get_header_value("Referer");
    rec.accept = req.get_header_value("Accept");
    // httplib files the two addresses among the headers; they were not sent.
    constexpr std::array kAddressFields{"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
    for (const auto& header : req.headers) {
        if (std::find(kAddressFields.begin(), kAddressFields.end(), header.first) == kAddressFields.end())
            rec.headerNames.push_back(header.first);
    }
    rec.tunnelled = c.tunnelled;
    rec.tls = c.ssl != nullptr;
    rec.time = std::chrono::system_clock::now();
    const Target target =
        parseTarget(req.method == "CONNECT" ? std::string_view() : std::string_view(req.target));
    rec.absoluteForm = target.absoluteForm;
    // Rebuilt without scheme and host, so a request through the proxy and a direct one log the
    // same path.
    if (req.method != "CONNECT")
        rec.path = target.path + (target.query.empty() ? "" : "?" + target.query);

    std::shared_ptr<const Behavior> b;
    Fault fault = Fault::None;
    int faultStatus = 503;
    std::string retryAfter;
    {
        // One lock covers taking the snapshot and using the counters, so the indices of failFirst
        // and remaining belong together.
        const std::lock_guard lock(mutex);
        b = behavior;
        // The ban is tested before the fail rules, so a banned request uses up none of their
        // counts. CONNECT itself is not counted against the peer.
        if (b->banAfter > 0 && req.method != "CONNECT" && banned(c.remoteIp, *b)) {
            fault = Fault::Captcha;
            faultStatus = 403;
        }
        // The first matching rule with uses left wins. Two rules with the same pattern and counts
        // of 1 and 2 serve the first request and the next two; the fourth falls through to the
        // random faults.
        for (std::size_t i = 0; fault == Fault::None && i < b->failFirst.size() && i < remaining.size();
             ++i) {
            if (remaining[i] > 0 && contains(req.target, b->failFirst[i].pattern)) {
                --remaining[i];
                fault = b->failFirst[i].fault;
                faultStatus = b->failFirst[i].status;
                retryAfter = b->failFirst[i].retryAfter;
                break;
            }
        }
        if (fault == Fault::None && (b->faultPattern.empty() || contains(req.target, b->faultPattern))) {
            // The top 53 bits, as many as a double holds exactly, scaled to a number from 0 up to
            // but not including 1.
            const double u = static_cast<double>(faultRng() >> 11) * 0x1.0p-53;
            // The rates are laid end to end, so at most one fault is drawn. With errorRate 0.1 and
            // dropRate 0.05, a u of 0.12 is not below 0.1 but is below 0.15, so the connection is
            // dropped; rates summing to 1 leave no request unspoiled.
            double edge = b->errorRate;
            if (u < edge) {
                fault = Fault::Status;
                faultStatus = std::array{500, 502, 503, 504}[faultRng() % 4];
            } else if (u < (edge += b->dropRate)) {
                fault = Fault::Drop;
            } else if (u < (edge += b->truncateRate)) {
                fault = Fault::Truncate;
            } else if (u < (edge += b->stallRate)) {
                fault = Fault::Stall;
            }
        }
    }

    // Slept after mutex is released, so one delayed request does not hold up the others. Dropped
    // requests wait as well.
    sleepFor(b->latencyMs);
    if (fault == Fault::Drop) {
        // From here the stream refuses writes, so nothing httplib tries to send reaches the client
        // and serve() closes the connection. The request is still logged.
        c.drop = true;
        rec.fault = fault;
        res.status = 500; // never sent
    } else if (fault == Fault::Captcha) {
        answer(res, faultStatus, kHtml, std::make_shared<const std::string>(humanCheckPage()), req, rec, *b,
               Fault::Captcha);
    } else if (fault == Fault::Status) {
        // Only a fail rule fills this in; a status fault drawn at random has no Retry-After.
        if (!retryAfter.empty())
            res.set_header("Retry-After", retryAfter);
        answer(res, faultStatus, kHtml, std::make_shared<const std::string>(errorPage(faultStatus)), req, rec,
               *b, Fault::Status);
    } else {
        route(req, target, res, rec, *b, fault);
    }
    // No mutex is held here, so the callback may call requests() or load(); this record is not in
    // the log yet. It must not call stop(), which would wait for the very thread it runs on.
    if (options.onRequest)
        options.onRequest(rec);
    if (options.recordRequests) {
        const std::lock_guard lock(mutex);
        log.push_back(std::move(rec));
    }
    return httplib::Server::HandlerResponse::Handled;
}

// The order of the checks matters: the method and the form of the target come first, then the home
// page, which hands out the session cookie, and only then the cookie test that guards every other
// path.
void Server::Impl::route(const httplib::Request& req, const Target& t, httplib::Response& res,
                         RequestRecord& rec, const Behavior& b, Fault fault) {
    Connection& c = *tCurrent;
    auto reply = [&](int status, const std::string& type, std::string body) {
        answer(res, status, type, std::make_shared<const std::string>(std::move(body)), req, rec, b, fault);
    };
    auto notFound = [&] { reply(404, kHtml, errorPage(404)); };

    if (req.method == "CONNECT") {
        if (!b.proxy)
            return reply(405, kHtml, errorPage(405));
        // Only a mark: serve() starts the tunnel once this answer has been flushed.
        c.tunnelAccepted = true;
        res.status = rec.status = 200;
        res.reason = "Connection established";
        return;
    }
    if (t.absoluteForm && !b.proxy)
        return reply(400, kHtml, errorPage(400));
    // Absolute targets pass because the check above let them through only with the proxy switched
    // on.
    if (c.plainOnTls && !c.tunnelled && !t.absoluteForm)
        return reply(400, kHtml, "The plain HTTP request was sent to HTTPS port\r\n");
    if (req.method != "GET" && req.method != "HEAD")
        return reply(405, kHtml, errorPage(405));

    const Dataset& data = *this->data;
    const Params p = parseQuery(t.query);
    if (t.path == "/") {
        if (b.redirectLoop) {
            // "/" leads to "/?loop=1" and that back to "/", so a client following redirects never
            // arrives.
            res.set_header("Location", param(p, "loop") ? "/" : "/?loop=1");
            return reply(302, kHtml, errorPage(302));
        }
        // With redirects set to 2, "/" goes to step 1 and then step 2, where 2 < 2 is false and
        // the page is served. A missing or unreadable step counts as 0.
        const std::int64_t step = toInteger(param(p, "step").value_or("0")).value_or(0);
        if (step < b.redirects) {
            res.set_header("Location", "/?step=" + std::to_string(step + 1));
            return reply(302, kHtml, errorPage(302));
        }
        std::string session(32, '0');
        {
            const std::lock_guard lock(mutex);
            const std::uint64_t a = faultRng(), z = faultRng();
            // Two 16-digit numbers fill the 32 characters, and the closing zero that snprintf
            // writes falls on the string's own terminator, hence size() + 1.
            std::snprintf(session.data(), session.size() + 1, "%016llx%016llx",
                          static_cast<unsigned long long>(a), static_cast<unsigned long long>(z));
            sessions.insert(session);
        }
        res.set_header("Set-Cookie", std::string(kCookieName) + "=" + session + "; Path=/; HttpOnly");
        return reply(200, kHtml, homePage(data));
    }
    if (b.requireCookie) {
        const std::string value = cookieValue(rec.cookie, kCookieName);
        // Still held while answer() runs, so answer() must not lock mutex itself.
        const std::lock_guard lock(mutex);
        if (!sessions.contains(value)) {
            answer(res, 403, kHtml, std::make_shared<const std::string>(errorPage(403)), req, rec, b, fault);
            return;
        }
    }
    if (t.path == "/v1/collapsed_vacancies" || t.path == "/v1/collapsed_vacancies/") {
        // As the board's API does: a place it does not know is a bad argument, not an empty search.
        if (const SearchFilter filter = searchFilter(p); filter.geo && !knownPlace(data, *filter.geo))
            return reply(400, kJson, R"({"errors":[{"type":"bad_argument","value":"geo_id"}]})");
        const auto selected = selection(searchFilter(p));
        std::string listing = listingJson(data, *selected, paging(p, 25, 100), Dialect::Api);
        // Applied to the finished JSON, and in this listing only; other pages are served whole
        // under this fault.
        if (fault == Fault::NoId)
            listing = withoutFirstId(listing);
        return reply(200, kJson, std::move(listing));
    }
    if (t.path == "/v1/geo" || t.path == "/v1/geo/")
        return reply(200, kJson,
                     geoJson(findPlaces(data, param(p, "q").value_or(""), param(p, "level").value_or(""))));

    constexpr std::string_view companyPrefix = "/company/view/";
    if (t.path.starts_with(companyPrefix)) {
        // The page loop may append "&offset=N" straight to the path.
        std::string_view rest = std::string_view(t.path).substr(companyPrefix.size());
        // For "/company/view/7&offset=10" rest is "7&offset=10" and amp is 1, so the id is 7 and
        // "offset=10" is parsed as further parameters. Without "&" the whole rest is the id.
        const std::size_t amp = rest.find('&');
        const auto id = toInteger(rest.substr(0, amp));
        Params more = p;
        if (amp != std::string_view::npos) {
            const Params inPath = parseQuery(rest.substr(amp + 1));
            more.insert(more.end(), inPath.begin(), inPath.end());
        }
        const Company* company = id ? data.company(static_cast<int>(*id)) : nullptr;
        if (!company)
            return notFound();
        // A missing, unreadable or negative offset shows the first page.
        const std::int64_t offset =
            std::max<std::int64_t>(0, toInteger(param(more, "offset").value_or("0")).value_or(0));
        return reply(200, kHtml, companyPage(data, *company, offset));
    }
    constexpr std::string_view vacanciesPrefix = "/api/v1/vacancies";
    if (t.path == vacanciesPrefix || t.path == "/api/v1/vacancies/") {
        // city_id names the site's city; the site lists a company's vacancies
        // in every city, so it does not narrow the list.
        std::shared_ptr<const std::vector<std::uint32_t>> selected;
        if (const auto companyId = param(p, "company_id")) {
            const auto number = toInteger(*companyId);
            const Company* company = number ? data.company(static_cast<int>(*number)) : nullptr;
            if (company) // shares the dataset's ownership
                selected = std::shared_ptr<const std::vector<std::uint32_t>>(this->data, &company->vacancies);
            else
                selected = std::make_shared<const std::vector<std::uint32_t>>();
        } else {
            // The default filter selects without narrowing, and its result is cached like that of
            // any search.
            selected = selection(SearchFilter{});
        }
        return reply(200, kJson,
                     listingJson(data, *selected, paging(p, kCompanyPageSize, 100), Dialect::Site));
    }
    if (t.path.starts_with("/api/v1/vacancies/")) {
        // The prefix has no closing slash, so one more character is skipped to reach the id.
        std::string_view id = std::string_view(t.path).substr(vacanciesPrefix.size() + 1);
        if (id.ends_with('/'))
            id.remove_suffix(1);
        const auto number = toInteger(id);
        const Vacancy* v = number ? data.vacancy(*number) : nullptr;
        // Serves the card after the one asked for, wrapping at the end: of 500 vacancies, index
        // 499 gives (499 + 1) % 500 = 0. An unknown id has no v and still gets the 404.
        if (v && fault == Fault::OtherCard)
            v = &data.vacancies[(static_cast<std::size_t>(v - data.vacancies.data()) + 1) %
                                data.vacancies.size()];
        if (!v)
            return reply(404, kJson,
                         "{\"error\":\"not_found\",\"message\":"
                         "\"\\u0412\\u0430\\u043a\\u0430\\u043d\\u0441\\u0438\\u044f \\u043d\\u0435 "
                         "\\u043d\\u0430\\u0439\\u0434\\u0435\\u043d\\u0430\"}");
        return reply(200, kJson, cardJson(data, *v));
    }
    if (t.path.starts_with("/vacancy/")) {
        // 9 is the length of "/vacancy/".
        const auto number = toInteger(std::string_view(t.path).substr(9));
        const Vacancy* v = number ? data.vacancy(*number) : nullptr;
        if (!v)
            return notFound();
        return reply(200, kHtml, vacancyPage(data, *v));
    }
    notFound();
}

void Server::Impl::answer(httplib::Response& res, int status, const std::string& type, Body body,
                          const httplib::Request& req, RequestRecord& rec, const Behavior& b, Fault fault) {
    res.status = rec.status = status;
    rec.fault = fault;
    res.reason = reasonPhrase(status);
    const std::string acceptEncoding = req.get_header_value("Accept-Encoding");
    // The body is encoded only when the behaviour asks for a coding and the client accepts that
    // one; there is no falling back to the other.
    if (b.compression == Compression::Gzip && accepts(acceptEncoding, "gzip"))
        rec.contentEncoding = "gzip";
    else if (b.compression == Compression::Deflate && accepts(acceptEncoding, "deflate"))
        rec.contentEncoding = "deflate";
    if (!rec.contentEncoding.empty()) {
        // Compressed before the size is taken, so the announced length, the halfway point and the
        // slow rate all count encoded bytes.
        body = std::make_shared<const std::string>(compress(*body, b.compression));
        res.set_header("Content-Encoding", rec.contentEncoding);
        res.set_header("Vary", "Accept-Encoding");
    }
    if (body->empty()) {
        res.set_header("Content-Type", type);
        return;
    }
    const std::size_t size = body->size();
    const int rate = b.slowBodyBytesPerSecond;
    const int stallMs = b.stallMs;
    // Bodies go out through a provider of known length: httplib then leaves
    // the encoding to the board, and the provider can trickle, stall or cut.
    res.set_content_provider(
        size, type,
        [this, body, fault, rate, stallMs](size_t offset, size_t length, httplib::DataSink& sink) {
            const std::size_t half = body->size() / 2;
            ConnectionStream& stream = *tCurrent->stream;
            // The first call sends half, and the flush makes sure it leaves; the next finds offset
            // at half and returns false, which ends the answer short of its announced length. A
            // one-byte body has a half of 0 and sends nothing.
            if (fault == Fault::Truncate) {
                if (offset >= half)
                    return false;
                return sink.write(body->data() + offset, half - offset) && stream.flush();
            }
            // Sends the first half, waits, and leaves the rest to the calls that follow, where
            // offset is no longer below half. If the board stops during the wait, sleepFor() gives
            // false and the answer is cut.
            if (fault == Fault::Stall && offset < half) {
                if (!sink.write(body->data() + offset, half - offset) || !stream.flush())
                    return false;
                return sleepFor(stallMs);
            }
            if (rate > 0) {
                // Twenty slices a second, one per 50 ms: a rate of 1000 sends 50 bytes at a time.
                // The minimum of one byte means rates below 20 still send about 20 bytes a second.
                const std::size_t chunk = std::max<std::size_t>(1, static_cast<std::size_t>(rate) / 20);
                if (!sink.write(body->data() + offset, std::min(chunk, length)) || !stream.flush())
                    return false;
                return sleepFor(50);
            }
            return sink.write(body->data() + offset, length);
        });
}

Server::Server(Options options) : d_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() {
    stop();
}

// Does nothing while the board is already running. The port is bound on the caller's thread, so a
// failure is thrown from here and the port number is known on return.
void Server::start() {
    const std::lock_guard lock(d_->lifecycle);
    if (d_->listener.joinable())
        return;
    if (d_->options.tls.enabled && !d_->tls)
        d_->tls = std::make_unique<TlsMaterial>(d_->options.tls);
    d_->http = std::make_unique<HttpServer>(
        [this](int fd, const ProcessRequest& process) { return d_->serve(fd, process); });
    // The listener thread uses this reference, so stop() must join that thread before it destroys
    // the server.
    httplib::Server& http = *d_->http;
    http.set_tcp_nodelay(true);
    http.set_keep_alive_timeout(d_->options.keepAliveSeconds);
    http.set_keep_alive_max_count(100000); // only advertised: the board's own loop sets the limit
    // httplib takes ownership of the queue and deletes it when its loop ends.
    http.new_task_queue = [] { return new ConnectionThreads; };
    http.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return d_->handle(req, res); });
    int port = d_->options.port;
    if (port == 0)
        port = http.bind_to_any_port(d_->options.bind);
    else if (!http.bind_to_port(d_->options.bind, port))
        port = -1;
    if (port <= 0)
        throw std::runtime_error("the board cannot listen on " + d_->options.bind + ":" +
                                 std::to_string(d_->options.port));
    d_->boundPort = port;
    // Must be cleared before the listener starts, or after a restart serve() would refuse every
    // connection.
    d_->stopping = false;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    d_->listener = std::thread([&http, ended] {
        http.listen_after_bind();
        *ended = true;
    });
    // httplib's stop() is a no-op until its loop runs: return only once it does.
    while (!http.is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!http.is_running() && *ended) {
        d_->listener.join();
        throw std::runtime_error("the board stopped listening at once on " + d_->options.bind);
    }
}

// The order matters: mark the stop, wake the sleepers, end the accept loop, shut down the open
// sockets, and only then join. Joining earlier would wait for idle clients and stalled answers. A
// second call finds no listener and returns.
void Server::stop() {
    const std::lock_guard lock(d_->lifecycle);
    if (!d_->listener.joinable())
        return;
    {
        // Set under the mutex the sleepers wait with, so none can test the flag, miss the notice
        // and sleep its full time.
        const std::lock_guard stopLock(d_->stopMutex);
        d_->stopping = true;
    }
    d_->stopCv.notify_all();
    d_->http->stop();
    {
        const std::lock_guard connLock(d_->connections);
        // Shut down but not closed: this wakes a thread blocked in recv or poll, and its own
        // serve() closes the descriptor.
        for (const int fd : d_->liveFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    d_->listener.join();
    d_->http.reset();
}

bool Server::running() const {
    const std::lock_guard lock(d_->lifecycle);
    return d_->listener.joinable();
}

// Zero before the first start(), and the last bound port after stop().
int Server::port() const {
    return d_->boundPort;
}

// A wildcard bind is no address to connect to, so loopback stands in for it. An IPv6 address
// contains colons and gets brackets to keep the port apart.
std::string Server::baseUrl() const {
    const std::string host =
        d_->options.bind == "0.0.0.0" || d_->options.bind.empty() ? "127.0.0.1" : d_->options.bind;
    return std::string(d_->options.tls.enabled ? "https://" : "http://") +
           (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
           std::to_string(d_->boundPort);
}

std::string Server::caFile() const {
    // Empty until a start() with TLS enabled has made the material.
    return d_->tls ? d_->tls->caFile() : std::string();
}

std::string Server::sessionCookieName() const {
    return kCookieName;
}

const Dataset& Server::data() const {
    return *d_->data;
}

Behavior Server::behavior() const {
    const std::lock_guard lock(d_->mutex);
    return *d_->behavior;
}

// Refills the counts of all fail rules. Sessions, bans and the random generator carry on from
// where they were.
void Server::setBehavior(const Behavior& behavior) {
    const std::lock_guard lock(d_->mutex);
    d_->behavior = std::make_shared<const Behavior>(behavior);
    d_->remaining.clear();
    for (const FailRule& r : behavior.failFirst)
        d_->remaining.push_back(r.count);
}

void Server::addFailRule(const FailRule& rule) {
    const std::lock_guard lock(d_->mutex);
    // Works on a copy, since requests under way may hold the current object. Unlike setBehavior()
    // it keeps what is left of the earlier rules' counts.
    auto next = std::make_shared<Behavior>(*d_->behavior);
    next->failFirst.push_back(rule);
    d_->behavior = std::move(next);
    d_->remaining.push_back(rule.count);
}

std::vector<RequestRecord> Server::requests() const {
    const std::lock_guard lock(d_->mutex);
    return d_->log;
}

void Server::clearRequests() {
    const std::lock_guard lock(d_->mutex);
    d_->log.clear();
}

Load Server::load() const {
    const std::lock_guard lock(d_->connections);
    return d_->load;
}

void Server::resetLoad() {
    const std::lock_guard lock(d_->connections);
    // The peaks restart from what is open and being answered now, not from zero, so they are never
    // below the present load.
    d_->load = Load{static_cast<int>(d_->liveFds.size()), d_->answering};
}

} // namespace board
