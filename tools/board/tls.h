// The board's TLS: a CA and a server certificate made with OpenSSL at start
// (or kept in a folder), and the server context that presents them.
#pragma once

#include "tools/board/board.h"

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace board {

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

class TlsMaterial {
public:
    // Throws std::runtime_error with OpenSSL's reason when something fails.
    explicit TlsMaterial(const TlsOptions& options);
    ~TlsMaterial();
    TlsMaterial(const TlsMaterial&) = delete;
    TlsMaterial& operator=(const TlsMaterial&) = delete;

    SSL_CTX* context() const { return ctx_.get(); }
    const std::string& caFile() const { return caFile_; }

private:
    std::string tempDir_; // removed with this object
    std::string caFile_;
    SslCtxPtr ctx_;
};

} // namespace board
