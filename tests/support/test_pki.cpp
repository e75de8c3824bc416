#include "tests/support/test_pki.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tests/support/scoped_env.h"

namespace testsupport {

namespace {

struct Freer {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer>;
using Cert = std::unique_ptr<X509, Freer>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what + " failed");
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key generation");
    return key;
}

// Under Wine, Schannel now and then refuses a certificate whose ECDSA signature has an r or s
// shorter than the key (a leading zero byte, about one signature in a hundred): such a
// signature is made again. Also on Linux, whose tests serve Windows programs under Wine.
bool wholeLengthSignature(const X509* cert) {
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, cert);
    const unsigned char* der = signature->data;
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &der, signature->length);
    check(sig != nullptr, "reading a signature");
    const BIGNUM* r = ECDSA_SIG_get0_r(sig);
    const BIGNUM* s = ECDSA_SIG_get0_s(sig);
    const bool whole = BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
    ECDSA_SIG_free(sig);
    return whole;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Freer> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(ext && X509_add_ext(cert, ext.get(), -1), "adding a certificate extension");
}

// issuer/issuerKey null: self-signed.
Cert makeCert(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool isCa) {
    Cert cert(X509_new());
    check(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "RAND_bytes");
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    check(bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())), "serial number");
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Brevane Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    check(X509_set_pubkey(cert.get(), key) == 1, "X509_set_pubkey");

    X509* issuerCert = issuer ? issuer : cert.get();
    if (isCa) {
        addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    } else {
        addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), issuerCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid");
    }
    do {
        check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
    } while (!wholeLengthSignature(cert.get()));
    return cert;
}

void writeCert(const std::string& path, X509* cert) {
    std::unique_ptr<BIO, Freer> bio(BIO_new_file(path.c_str(), "w"));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "writing a certificate");
}

void writeKey(const std::string& path, EVP_PKEY* key) {
    std::unique_ptr<BIO, Freer> bio(BIO_new_file(path.c_str(), "w"));
    check(
        bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing a private key");
}

}  // namespace

TestPki::TestPki()
    : caPath_(dir_.file("ca.pem")),
      serverCertPath_(dir_.file("server.pem")),
      serverKeyPath_(dir_.file("server.key")),
      otherCaPath_(dir_.file("other-ca.pem")) {
    Key caKey = newKey();
    Cert ca = makeCert("Brevane Test CA", caKey.get(), nullptr, nullptr, true);
    Key serverKey = newKey();
    Cert server = makeCert("localhost", serverKey.get(), ca.get(), caKey.get(), false);
    Key otherKey = newKey();
    Cert other = makeCert("Unrelated Test CA", otherKey.get(), nullptr, nullptr, true);
    writeCert(caPath_, ca.get());
    writeCert(serverCertPath_, server.get());
    writeKey(serverKeyPath_, serverKey.get());
    writeCert(otherCaPath_, other.get());
}

ScopedCaBundle::ScopedCaBundle(const std::string& path) {
    if (const char* v = std::getenv("BREVANE_CA_BUNDLE")) {
        had_ = true;
        saved_ = v;
    }
    setEnv("BREVANE_CA_BUNDLE", path);
}

ScopedCaBundle::~ScopedCaBundle() {
    if (had_) {
        setEnv("BREVANE_CA_BUNDLE", saved_);
    } else {
        setEnv("BREVANE_CA_BUNDLE", std::nullopt);
    }
}

}  // namespace testsupport
