#include "tools/publish/signing.h"

#include <chrono>
#include <filesystem>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "base/file_util.h"
#include "core/base64.h"
#include "core/sha256.h"
#include "core/signed_statement.h"
#include "core/update_server.h"
#include "platform/private_file.h"
#include "tools/publish/os_table.h"
#include "tools/publish/server_tree.h"

namespace publish {

namespace fs = std::filesystem;

namespace {

EVP_PKEY* asKey(const std::shared_ptr<void>& p) {
    return static_cast<EVP_PKEY*>(p.get());
}

std::shared_ptr<void> holdKey(EVP_PKEY* key) {
    return std::shared_ptr<void>(key, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); });
}

std::string rawPublicKey(EVP_PKEY* key) {
    std::string raw(32, '\0');
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) !=
            1 ||
        length != 32) {
        return {};
    }
    return raw;
}

}  // namespace

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<SigningKey> SigningKey::load(const std::string& path, std::string& error) {
    std::string pem;
    if (!core::readTextFile(path, pem)) {
        error = "cannot read the signing key " + path;
        return std::nullopt;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), int(pem.size())),
                                                  &BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        if (key) EVP_PKEY_free(key);
        error = path + " is not an Ed25519 private key (make one with brevane-publish keygen)";
        return std::nullopt;
    }
    SigningKey out;
    out.pkey_ = holdKey(key);
    out.public_ = core::publicKeyFromRaw(rawPublicKey(key));
    return out;
}

std::string SigningKey::sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string sig(64, '\0');
    std::size_t length = sig.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, asKey(pkey_)) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        length != 64) {
        return {};
    }
    return sig;
}

bool generateSigningKey(const std::string& path, std::string& error) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
        error = "cannot make an Ed25519 key";
        return false;
    }
    const std::shared_ptr<void> key = holdKey(raw);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), raw, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        error = "cannot write the key";
        return false;
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    const std::string pem(data, static_cast<std::size_t>(size));
    if (!platform::writeNewPrivateFile(path, pem)) {
        error = "cannot create " + path + " (it must not exist yet)";
        return false;
    }
    const std::string pub = core::base64Encode(rawPublicKey(raw)) + "\n";
    if (!core::writeFileAtomic(path + ".pub", pub)) {
        error = "cannot write " + path + ".pub";
        return false;
    }
    return true;
}

bool insideFolder(const std::string& path, const std::string& folder) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    const fs::path f = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    const std::string ps = p.string() + "/";
    const std::string fsx = f.string() + "/";
    return ps.compare(0, fsx.size(), fsx) == 0;
}

std::string documentNameOf(const std::string& rel) {
    if (rel == tree::rules()) return core::kClientDataRulesDocument;
    if (rel == tree::launcherManifest()) return core::kLauncherManifestDocument;
    if (rel == tree::news()) return core::kNewsDocument;
    for (const OsInfo& os : knownOses()) {
        if (rel == tree::clientManifest(os.query)) return core::clientManifestDocument(os.query);
        if (rel == tree::installerMeta(os.query)) return core::installerMetaDocument(os.query);
    }
    return {};
}

std::vector<std::string> signableDocuments(const std::string& root) {
    std::vector<std::string> rels;
    for (const std::string& os : clientManifestOses(root))
        rels.push_back(tree::clientManifest(os));
    for (const char* rel : {tree::rules(), tree::launcherManifest(), tree::news()}) {
        if (core::fileExists(root + "/" + rel)) rels.push_back(rel);
    }
    for (const std::string& os : installerMetaOses(root))
        rels.push_back(tree::installerMeta(os));
    return rels;
}

std::string signDocument(const SigningKey& key, const std::string& rel, const std::string& text,
                         const std::string& previousSig, std::int64_t validFor) {
    const std::int64_t now = unixNow();
    std::int64_t version = now;
    if (auto previous = core::parseSignedStatement(previousSig)) {
        version = std::max(version, previous->version + 1);
    }
    core::Sha256 hash;
    hash.update(text.data(), text.size());
    const std::string statement =
        core::formatStatement(documentNameOf(rel), hash.finishHex(), version, now + validFor);
    return core::formatSignatureDocument(statement, {{key.publicKey().id, key.sign(statement)}});
}

}  // namespace publish
