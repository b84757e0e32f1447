/*
 * Builds a server-side TLS context from a certificate and key that are either read back from a
 * folder or issued on the spot under a new CA. The TlsMaterial constructor picks the folder, loads
 * or generates the PEM files there, and then hands certificate and key to OpenSSL. The helpers
 * before it own OpenSSL objects through smart pointers and turn failures into std::runtime_error.
 * Only the valid kind of certificate can live in the caller's folder; the other kinds go to a
 * temporary one that the destructor deletes.
 */
#include "tools/board/tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace board {
namespace {

namespace fs = std::filesystem;

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Takes the oldest entry from the calling thread's OpenSSL error queue; with an empty queue the
// message ends after the caller's text.
[[noreturn]] void fail(const std::string& what) {
    const unsigned long code = ERR_get_error();
    char reason[256] = "";
    if (code)
        ERR_error_string_n(code, reason, sizeof reason);
    throw std::runtime_error("TLS: " + what + (code ? std::string(": ") + reason : std::string()));
}

KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("cannot make a key");
    return key;
}

// The context lets OpenSSL derive values such as "hash" from the certificate's public key and
// "keyid" from the issuer, so the key must be set before this is called.
void extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        fail("cannot add the extension " + value);
    // Stores a copy at the end of the list, so the extension made here still has to be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Offsets from the current time; a negative one lies in the past.
struct Validity {
    long fromSeconds;
    long toSeconds;
};

// A null issuer and issuerKey give a self-signed certificate. altNames is read only when ca is
// false.
CertPtr newCert(const std::string& commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                const std::string& altNames, Validity validity) {
    CertPtr cert(X509_new());
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    std::uint64_t serial = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
    // The shift keeps the serial within 63 bits, so it fits eight bytes as a positive number.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial >> 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), validity.fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validity.toSeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Trudomir local board"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // When self-signed, the issuer name is copied from the certificate's own subject, which
    // therefore has to be filled in first.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer)
        extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    if (ca) {
        extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        extension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
        extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        extension(cert.get(), signer, NID_subject_alt_name, altNames);
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (!X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()))
        fail("cannot sign the certificate " + commonName);
    return cert;
}

template <class Write> void writePem(const fs::path& path, Write&& write) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("TLS: cannot write " + path.string());
    const bool ok = write(f);
    std::fclose(f);
    if (!ok)
        fail("cannot write " + path.string());
}

// The deleter follows T: CertFree for X509, KeyFree otherwise, so T can only be X509 or EVP_PKEY.
template <class T, class Read>
std::unique_ptr<T, std::conditional_t<std::is_same_v<T, X509>, CertFree, KeyFree>>
readPem(const fs::path& path, Read&& read) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw std::runtime_error("TLS: cannot read " + path.string());
    T* value = read(f);
    std::fclose(f);
    if (!value)
        fail("cannot read " + path.string());
    return std::unique_ptr<T, std::conditional_t<std::is_same_v<T, X509>, CertFree, KeyFree>>(value);
}

constexpr long kDay = 86400;

} // namespace

TlsMaterial::TlsMaterial(const TlsOptions& options) {
    fs::path dir = options.dir;
    const bool keep = !dir.empty() && options.cert == CertKind::Valid;
    if (!keep) {
        // mkdtemp replaces the X's in place, so pattern then holds the real folder name. A
        // non-empty tempDir_ is what makes the destructor delete it.
        std::string pattern = (fs::temp_directory_path() / "trudomir-board-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("TLS: cannot make a temporary folder");
        dir = tempDir_ = pattern;
    } else {
        fs::create_directories(dir);
    }
    const fs::path caPath = dir / "board-ca.pem", certPath = dir / "board-cert.pem",
                   keyPath = dir / "board-key.pem";
    caFile_ = caPath.string();

    CertPtr cert;
    KeyPtr key;
    // If one of the three is absent, all are made anew: the CA's key is never written, so an
    // existing CA cannot issue again. Files that are reused keep their names and dates, and
    // options.hosts is not consulted.
    if (keep && fs::exists(caPath) && fs::exists(certPath) && fs::exists(keyPath)) {
        cert =
            readPem<X509>(certPath, [](std::FILE* f) { return PEM_read_X509(f, nullptr, nullptr, nullptr); });
        key = readPem<EVP_PKEY>(
            keyPath, [](std::FILE* f) { return PEM_read_PrivateKey(f, nullptr, nullptr, nullptr); });
    } else {
        const KeyPtr caKey = newKey();
        const CertPtr ca =
            newCert("Trudomir local board CA", caKey.get(), nullptr, nullptr, true, "", {-kDay, 3650 * kDay});
        std::string names = "IP:127.0.0.1,IP:::1,DNS:localhost";
        for (const std::string& host : options.hosts)
            names += ",DNS:" + host;
        Validity validity{-kDay, 825 * kDay};
        KeyPtr otherCaKey;
        CertPtr otherCa;
        switch (options.cert) {
        case CertKind::Valid:
            break;
        case CertKind::Expired:
            // Valid from 30 days ago until yesterday, a window of 29 days that has already closed.
            validity = {-30 * kDay, -kDay};
            break;
        case CertKind::WrongHost:
            names = "DNS:wrong-host.invalid";
            break;
        case CertKind::UnknownCa:
            // A second CA signs the certificate while caPath still receives the first, so a client
            // that trusts caFile() finds no matching issuer.
            otherCaKey = newKey();
            otherCa =
                newCert("Unknown CA", otherCaKey.get(), nullptr, nullptr, true, "", {-kDay, 3650 * kDay});
            break;
        }
        key = newKey();
        cert = newCert("127.0.0.1", key.get(), otherCa ? otherCa.get() : ca.get(),
                       otherCa ? otherCaKey.get() : caKey.get(), false, names, validity);
        writePem(caPath, [&](std::FILE* f) { return PEM_write_X509(f, ca.get()) == 1; });
        writePem(certPath, [&](std::FILE* f) { return PEM_write_X509(f, cert.get()) == 1; });
        writePem(keyPath, [&](std::FILE* f) {
            return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        });
    }

    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    if (!ctx_)
        fail("cannot make the server context");
    SSL_CTX_set_min_proto_version(ctx_.get(), TLS1_2_VERSION);
    // The certificate goes in first so that OpenSSL can check the key against it. The context
    // holds its own references, so both local pointers may be released afterwards.
    if (SSL_CTX_use_certificate(ctx_.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_.get(), key.get()) != 1)
        fail("cannot use the certificate");
    SSL_CTX_set_mode(ctx_.get(), SSL_MODE_AUTO_RETRY);
}

TlsMaterial::~TlsMaterial() {
    if (!tempDir_.empty()) {
        std::error_code ignored;
        // The error_code overload reports failure without throwing, as a destructor must not let
        // an exception escape.
        fs::remove_all(tempDir_, ignored);
    }
}

} // namespace board
