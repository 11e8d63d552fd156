// Test fixture: certificates made at test time (a CA, server certificates, a self-signed one).
#include "test_certificates.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace inventory::test {

namespace {

// Every failing step throws and names the step, so callers get either a finished identity or an
// exception, never a partly built one.
[[noreturn]] void fail(const char* step) {
    throw std::runtime_error(std::string("test certificate: ") + step + " failed");
}

// Each identity gets its own fresh P-256 elliptic-curve key, so two certificates made in one test
// never share a key.
std::unique_ptr<EVP_PKEY, KeyDeleter> make_key() {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    if (!key) fail("EVP_EC_gen");
    return key;
}

// The context names both issuer and subject, so a value such as "hash" for the subject key
// identifier can be worked out from the certificate; -1 appends the extension after those already
// added.
void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr) fail("X509V3_EXT_conf_nid");
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    if (added != 1) fail("X509_add_ext");
}

Identity make_identity(const std::string& common_name, const Identity* issuer, bool is_ca,
                       const std::string& san) {
    // The identity owns the key and the certificate from here on, so a fail() further down frees
    // both through their deleters.
    Identity identity{make_key(), std::unique_ptr<X509, CertificateDeleter>(X509_new())};
    X509* certificate = identity.certificate.get();
    if (certificate == nullptr) fail("X509_new");
    // Version field 2 means an X.509 v3 certificate, the version that may carry the extensions
    // added below.
    X509_set_version(certificate, 2);
    unsigned char bytes[3];  // certificates of one issuer should not share a serial
    if (RAND_bytes(bytes, sizeof bytes) != 1) fail("RAND_bytes");
    // Three random bytes plus one give a serial from 1 to 16,777,216 that is never zero; for
    // example, bytes 0x01 0x02 0x03 give 1 + 66051 = 66052.
    const long serial = 1 + ((long{bytes[0]} << 16) | (long{bytes[1]} << 8) | long{bytes[2]});
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Valid from one hour in the past to 24 hours ahead, so a verifier whose clock lags a little
    // still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24L * 3600);
    X509_set_pubkey(certificate, identity.key.get());
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    // With no issuer the certificate signs itself: its own name becomes the issuer name and its
    // own key signs it, which makes make_ca self-signed.
    X509* signer = issuer ? issuer->certificate.get() : certificate;
    EVP_PKEY* signer_key = issuer ? issuer->key.get() : identity.key.get();
    // The subject CN is set above this line because, for a self-signed certificate, the issuer
    // name is copied from that same subject name.
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    add_extension(certificate, signer, NID_basic_constraints,
                  is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    add_extension(certificate, signer, NID_key_usage,
                  is_ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    add_extension(certificate, signer, NID_subject_key_identifier, "hash");
    // Only non-CA certificates get serverAuth and the alternative names; a san that OpenSSL's
    // config syntax rejects makes add_extension throw.
    if (!is_ca) {
        add_extension(certificate, signer, NID_ext_key_usage, "serverAuth");
        add_extension(certificate, signer, NID_subject_alt_name, san);
    }
    // Signing comes last so the signature covers every field and extension set above.
    if (X509_sign(certificate, signer_key, EVP_sha256()) == 0) fail("X509_sign");
    return identity;
}

}  // namespace

// The empty san is never read, since make_identity adds alternative names only when is_ca is
// false.
Identity make_ca(const std::string& common_name) {
    return make_identity(common_name, nullptr, true, {});
}

// Every server certificate carries the same common name; only san, key and serial tell them apart.
Identity make_server_identity(const std::string& san, const Identity* issuer) {
    return make_identity("inventory test server", issuer, false, san);
}

// The file is closed before the write result is checked, so the handle is released even when PEM
// writing failed.
void write_certificate_pem(const X509* certificate, const std::filesystem::path& file) {
    std::FILE* out = std::fopen(file.string().c_str(), "wb");
    if (out == nullptr) fail("fopen");
    const int written = PEM_write_X509(out, certificate);
    std::fclose(out);
    if (written != 1) fail("PEM_write_X509");
}

}  // namespace inventory::test
