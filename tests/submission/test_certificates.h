// Test fixture: certificates made at test time (a CA, server certificates, a self-signed one).
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>

namespace inventory::test {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};

// A private key that stays in memory and the certificate for it.
struct Identity {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key;
    std::unique_ptr<X509, CertificateDeleter> certificate;
};

// A self-signed CA valid for one day.
Identity make_ca(const std::string& common_name);
// A server certificate for the subject alternative names `san` (OpenSSL syntax, e.g.
// "IP:127.0.0.1, DNS:localhost"), signed by `issuer`, or by itself when `issuer` is null.
Identity make_server_identity(const std::string& san, const Identity* issuer);

// Writes the certificate (never a key) as PEM.
void write_certificate_pem(const X509* certificate, const std::filesystem::path& file);

}  // namespace inventory::test
