// The one error type the program raises: a readable message, caught where a
// run or a handler reports it, and what kind of failure it was, by which a
// run decides how to go on.
#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace lib {

enum class FailureKind {
    Other,        // a file, a setting, anything not below
    NoConnection, // no connection to the host or the proxy, or the connection broke
    TimedOut,     // no connection, no data or no whole answer in time
    TlsRefused,   // the TLS handshake or the certificate failed
    HttpStatus,   // an answer with an error status (httpStatus, retryAfter)
    BodyTooLarge, // the answer ran past the size limit
    BrokenAnswer, // the answer came but cannot be read (cut short, bad compression)
    Aborted,      // ended by a stop, not by the board
    NoListing,    // an answer without the listing the run asked for
    HumanCheck,   // the board asks whether a human is asking
    ProxyLogin,   // the proxy refused the login (407)
    CaFile,       // the extra certificates file cannot be read or holds none
};

// What a failure was, beside its text.
struct FailureInfo {
    FailureKind kind = FailureKind::Other;
    int httpStatus = 0; // with HttpStatus
    // With HttpStatus, when the answer said how long to wait (Retry-After).
    std::optional<std::chrono::seconds> retryAfter;

    bool operator==(const FailureInfo&) const = default;
};

class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& message, FailureInfo info = {})
        : std::runtime_error(message.toStdString()), text_(message), info_(info) {}
    Failure(const QString& message, FailureKind kind) : Failure(message, FailureInfo{kind, 0, {}}) {}

    const QString& text() const noexcept { return text_; }
    const FailureInfo& info() const noexcept { return info_; }
    FailureKind kind() const noexcept { return info_.kind; }

private:
    QString text_;
    FailureInfo info_;
};

// The kind's name, for test output.
constexpr const char* FailureKindName(FailureKind kind) {
    switch (kind) {
    case FailureKind::Other:
        return "Other";
    case FailureKind::NoConnection:
        return "NoConnection";
    case FailureKind::TimedOut:
        return "TimedOut";
    case FailureKind::TlsRefused:
        return "TlsRefused";
    case FailureKind::HttpStatus:
        return "HttpStatus";
    case FailureKind::BodyTooLarge:
        return "BodyTooLarge";
    case FailureKind::BrokenAnswer:
        return "BrokenAnswer";
    case FailureKind::Aborted:
        return "Aborted";
    case FailureKind::NoListing:
        return "NoListing";
    case FailureKind::HumanCheck:
        return "HumanCheck";
    case FailureKind::ProxyLogin:
        return "ProxyLogin";
    case FailureKind::CaFile:
        return "CaFile";
    }
    return "?";
}

} // namespace lib
