// The test certificate authority and the service certificates, made with OpenSSL's API.
#include "support/test_pki.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace test_support {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Validity bounds are given in seconds from now, so whole days are multiples of this.
constexpr long DAY_SECONDS = 24L * 60 * 60;

// A P-256 elliptic-curve key; a failed generation gives an empty pointer, which the constructor
// checks before making any certificate.
Key make_key() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// Builds one X.509 v3 extension from its OpenSSL config-string form and appends it. The context
// names issuer and subject so that values such as "hash" and "keyid" can refer to their keys.
// False when the string is rejected or the add fails.
bool add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) return false;
    bool added = X509_add_ext(certificate, extension, -1) == 1;
    // The certificate keeps its own copy of the extension, so the local one is freed whether or
    // not the add succeeded.
    X509_EXTENSION_free(extension);
    return added;
}

struct CertificateFields {
    const char* common_name;
    const char* alt_names;  // subjectAltName value; null for an authority
    long valid_from;        // seconds from now
    long valid_until;
};

// Signed by issuer with issuer_key; self-signed (an authority) when issuer is null.
Certificate make_certificate(const CertificateFields& fields, EVP_PKEY* key, X509* issuer,
                             EVP_PKEY* issuer_key) {
    // Static across calls, so each certificate made in this process gets its own serial: 1 for the
    // first made, 2 for the next, and so on.
    static long serial = 1;
    Certificate certificate(X509_new(), X509_free);
    X509* c = certificate.get();
    // Version value 2 means X.509 v3, which the extensions below need. Any failed setup step gives
    // a null certificate.
    if (c == nullptr || X509_set_version(c, 2) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(c), serial++) != 1 ||
        X509_gmtime_adj(X509_getm_notBefore(c), fields.valid_from) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(c), fields.valid_until) == nullptr ||
        X509_set_pubkey(c, key) != 1) {
        return Certificate(nullptr, X509_free);
    }
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(fields.common_name), -1, -1,
                               0);
    bool is_authority = issuer == nullptr;
    // An authority is its own issuer: its subject name goes into its issuer field and it signs
    // with its own key.
    X509* signer = is_authority ? c : issuer;
    X509_set_issuer_name(c, X509_get_subject_name(signer));
    bool ok = true;
    // Authority: a critical CA flag, the right to sign certificates and CRLs, and a subject key
    // identifier. Leaf: not a CA, server authentication only, the names from alt_names, and an
    // authority key identifier taken from the issuer's key.
    if (is_authority) {
        ok = add_extension(c, signer, NID_basic_constraints, "critical,CA:TRUE") &&
             add_extension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             add_extension(c, signer, NID_subject_key_identifier, "hash");
    } else {
        ok = add_extension(c, signer, NID_basic_constraints, "CA:FALSE") &&
             add_extension(c, signer, NID_key_usage, "critical,digitalSignature") &&
             add_extension(c, signer, NID_ext_key_usage, "serverAuth") &&
             add_extension(c, signer, NID_subject_alt_name, fields.alt_names) &&
             add_extension(c, signer, NID_authority_key_identifier, "keyid");
    }
    // X509_sign returns the signature length, so 0 means signing failed; the certificate is then
    // discarded.
    if (!ok || X509_sign(c, is_authority ? key : issuer_key, EVP_sha256()) == 0) {
        return Certificate(nullptr, X509_free);
    }
    return certificate;
}

// Writes the certificate into a memory BIO and copies its PEM text out; the result is empty on any
// failure.
std::string pem_of(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string text;
    if (bio != nullptr && PEM_write_bio_X509(bio, certificate) == 1) {
        char* data = nullptr;
        long size = BIO_get_mem_data(bio, &data);
        text.assign(data, static_cast<size_t>(size));
    }
    BIO_free(bio);
    return text;
}

// The private key as unencrypted PEM: no cipher and no passphrase are given.
std::string pem_of(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string text;
    if (bio != nullptr &&
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
        char* data = nullptr;
        long size = BIO_get_mem_data(bio, &data);
        text.assign(data, static_cast<size_t>(size));
    }
    BIO_free(bio);
    return text;
}

}  // namespace

const TestPki& TestPki::instance() {
    static const TestPki pki;
    return pki;
}

TestPki::TestPki() {
    // Subject alternative names covering both ways a client may address the loopback service.
    constexpr const char* LOCALHOST = "DNS:localhost,IP:127.0.0.1";
    Key ca_key = make_key();
    Key other_ca_key = make_key();
    Key server_key = make_key();
    // Every early return leaves ok_ false, and TestService::start then refuses to run.
    if (!ca_key || !other_ca_key || !server_key) return;

    Certificate ca = make_certificate({"Test service authority", nullptr, -DAY_SECONDS,
                                       30 * DAY_SECONDS},
                                      ca_key.get(), nullptr, nullptr);
    // A second, independent authority whose certificate is never exported; it signs only the
    // untrusted leaf.
    Certificate other_ca = make_certificate({"Unknown authority", nullptr, -DAY_SECONDS,
                                             30 * DAY_SECONDS},
                                            other_ca_key.get(), nullptr, nullptr);
    if (!ca || !other_ca) return;

    struct Leaf {
        Credentials* out;
        CertificateFields fields;
        X509* issuer;
        EVP_PKEY* issuer_key;
    };
    // All four leaves share server_key and differ only in names, validity window and signer; the
    // expired one ran from two days ago until one day ago.
    Leaf leaves[] = {
        {&valid_, {"localhost", LOCALHOST, -DAY_SECONDS, 30 * DAY_SECONDS}, ca.get(),
         ca_key.get()},
        {&expired_, {"localhost", LOCALHOST, -2 * DAY_SECONDS, -DAY_SECONDS}, ca.get(),
         ca_key.get()},
        {&wrong_host_, {"elsewhere.invalid", "DNS:elsewhere.invalid", -DAY_SECONDS,
                        30 * DAY_SECONDS}, ca.get(), ca_key.get()},
        {&untrusted_, {"localhost", LOCALHOST, -DAY_SECONDS, 30 * DAY_SECONDS}, other_ca.get(),
         other_ca_key.get()},
    };
    std::string key_pem = pem_of(server_key.get());
    for (Leaf& leaf : leaves) {
        Certificate certificate =
            make_certificate(leaf.fields, server_key.get(), leaf.issuer, leaf.issuer_key);
        // A failed leaf leaves ok_ false, though earlier leaves may already hold their PEM text.
        if (!certificate) return;
        leaf.out->certificate_pem = pem_of(certificate.get());
        leaf.out->private_key_pem = key_pem;
    }
    ca_pem_ = pem_of(ca.get());
    // Reached only after every leaf was made, so ok_ also requires the authority and key PEM texts
    // to be non-empty.
    ok_ = !ca_pem_.empty() && !key_pem.empty();
}

const Credentials& TestPki::credentials(ServiceCertificate which) const {
    switch (which) {
    case ServiceCertificate::expired:
        return expired_;
    case ServiceCertificate::wrong_host:
        return wrong_host_;
    case ServiceCertificate::untrusted:
        return untrusted_;
    case ServiceCertificate::valid:
        break;
    }
    // valid is also the answer for any value outside the listed enumerators.
    return valid_;
}

}  // namespace test_support
