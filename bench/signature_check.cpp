// What checking a server document's signature costs (reading the signature document, the
// SHA-256 of the document's bytes, the Ed25519 check) against parsing that document, for each
// kind of document at a realistic size. Ratio = parse time / check time: above 1 the check costs
// less than the parse. Goals: a large document's check is a small part of its parse (the SHA-256
// of its bytes); a small one's is the fixed cost of one Ed25519 check.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/support/bench_util.h"
#include "core/manifest.h"
#include "core/news.h"
#include "core/self_update.h"
#include "core/sha256.h"
#include "core/signature_check.h"
#include "core/signed_statement.h"
#include "tools/publish/signing.h"

namespace {

std::string hex64(unsigned n) {
    core::Sha256 h;
    h.update(&n, sizeof n);
    return h.finishHex();
}

// A client manifest shaped like a real game's: 21,675 files under nested folders.
std::string clientManifest() {
    nlohmann::json doc = nlohmann::json::object();
    for (unsigned i = 0; i < 21675; ++i) {
        doc["data/things/" + std::to_string(i % 97) + "/sprite-" + std::to_string(i) + ".png"] = {
            {"hash", hex64(i)}, {"size", 1800 + i % 5000}};
    }
    return doc.dump();
}

std::string news() {
    nlohmann::json doc = nlohmann::json::object();
    for (const char* lang : {"en", "pl", "pt", "es"}) {
        for (int i = 0; i < 10; ++i) {
            doc[lang].push_back({{"type", "Update"},
                                 {"title", "Patch notes " + std::to_string(i)},
                                 {"body", std::string(700, 'x')},
                                 {"ts", "2026-03-01T18:30:00"}});
        }
    }
    return doc.dump();
}

}  // namespace

int main() {
    bench::WorkDir work;
    std::string error;
    if (!publish::generateSigningKey(work.file("key"), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const publish::SigningKey key = *publish::SigningKey::load(work.file("key"), error);
    const std::vector<core::PublicKey> trusted = {key.publicKey()};

    const std::string installerMeta = nlohmann::json{
        {"version", "1.2.0"},
        {"file", "setup.run"},
        {"sha256", hex64(1)},
        {"size", 48000000}}.dump();
    const struct {
        const char* name;
        std::string body;
        std::function<void(const std::string&)> parse;
        double goal;
    } docs[] = {
        {"client manifest", clientManifest(), [](const std::string& t) { core::parseManifest(t); },
         5.0},
        {"news", news(), [](const std::string& t) { core::parseNews(t); }, 0.5},
        // A tiny document: the fixed cost of one Ed25519 check (about 0.1 ms, once per fetch
        // every 300 s) against a parse of microseconds.
        {"installer metadata", installerMeta,
         [](const std::string& t) { core::parseInstallerMeta(t); }, 0.01},
    };
    bool allOk = true;
    for (const auto& d : docs) {
        const std::string rel = "launcher/news.json";
        const std::string sig = publish::signDocument(key, rel, d.body, "", 86400);
        const std::string document = publish::documentNameOf(rel);
        bool ok = true;
        const double check = bench::bestOf(
            [&] { ok = ok && core::checkSignature(document, d.body, sig, trusted, 0).ok; });
        const double parse = bench::bestOf([&] { d.parse(d.body); });
        allOk = allOk && ok;
        char detail[200];
        std::snprintf(detail, sizeof detail,
                      "%s of %zu bytes: signature check %.1f us, parse %.1f us%s", d.name,
                      d.body.size(), check * 1e6, parse * 1e6, ok ? "" : "; CHECK FAILED");
        bench::printRatio(std::string("signature_check ") + d.name, check, parse, d.goal, detail);
    }
    return allOk ? 0 : 1;
}
