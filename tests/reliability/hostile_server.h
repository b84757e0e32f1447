// A loopback HTTP server whose answers a test writes byte for byte: the
// answers the local board does not give (endless, huge, oddly framed or
// looping ones). One thread per connection, one request per connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

// Listens on a loopback port and accepts on one thread, which starts another for each connection.
// That thread reads the request head, passes the target and a Reply to the handler, and closes the
// socket once the handler returns. Handlers can therefore run at the same time, and what they
// capture has to outlive the server. The destructor sets the stop flag, shuts the open sockets
// down and wakes pauses, then joins the threads, so it waits for handlers still running.
class HostileServer {
public:
    struct Request {
        std::string target; // origin form: path and query
    };

    // Writes an answer; false once the client has gone or the server stops.
    class Reply {
    public:
        bool send(std::string_view bytes) {
            while (!bytes.empty()) {
                if (server_.stopping_)
                    return false;
                // MSG_NOSIGNAL turns a write to a client that has gone into an error; otherwise
                // SIGPIPE would by default end the test process.
                const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                // The kernel may take only part: if 4 of 10 bytes go out, the loop sends the other
                // 6.
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        }
        // A whole answer with its length; the connection closes after it.
        bool answer(int status, std::string_view body, std::string_view headers = {}) {
            // The blank line follows the extra headers directly, so each of them has to end in
            // "\r\n" itself.
            return send("HTTP/1.1 " + std::to_string(status) +
                        " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
                        std::string(headers) + "\r\n") &&
                   send(body);
        }
        // Sleeps; false when the server stops meanwhile.
        bool pause(int ms) {
            std::unique_lock lock(server_.mutex_);
            // wait_for returns the predicate's value, true when stopping, hence the negation.
            return !server_.wake_.wait_for(lock, std::chrono::milliseconds(ms),
                                           [this] { return server_.stopping_.load(); });
        }

    private:
        friend class HostileServer;
        Reply(HostileServer& server, int fd) : server_(server), fd_(fd) {}
        HostileServer& server_;
        int fd_;
    };

    using Handler = std::function<void(const Request&, Reply&)>;

    explicit HostileServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port stays 0, so the system picks a free one, and getsockname reads it back for
        // baseUrl().
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 64) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            ::close(listener_);
            throw std::runtime_error("the hostile server cannot listen");
        }
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~HostileServer() {
        {
            // Setting the flag under the mutex keeps pause() from missing it between its check and
            // its sleep.
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            for (const int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        wake_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        // The acceptor goes first: after it no thread is added, so the list can be walked without
        // the lock, which serve() needs to finish.
        acceptor_.join();
        for (std::thread& t : connections_)
            t.join();
        ::close(listener_);
    }

    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void acceptLoop() {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            const std::lock_guard lock(mutex_);
            // Accepted after the destructor went through open_, so nothing else would shut this
            // socket down.
            if (stopping_) {
                ::close(fd);
                return;
            }
            open_.push_back(fd);
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd) {
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        if (head.find("\r\n\r\n") != std::string::npos) {
            Request request;
            const std::size_t space = head.find(' ');
            // In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, giving 6 characters from
            // position 4.
            request.target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
            Reply reply(*this, fd);
            handler_(request, reply);
        }
        const std::lock_guard lock(mutex_);
        // Removal and close share one lock, so the destructor cannot shut down a descriptor number
        // already reused elsewhere.
        open_.remove(fd);
        ::close(fd);
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because send() reads it without the mutex.
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::list<int> open_;
    std::list<std::thread> connections_;
    std::thread acceptor_;
};
