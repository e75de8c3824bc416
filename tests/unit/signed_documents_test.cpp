// Server documents with trusted keys configured, fetched from a real HTTPS server: each attack
// on the update server ends in the document being refused, with a log line saying which check
// failed.
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file_util.h"
#include "base/paths.h"
#include "core/asset_sync.h"
#include "core/base64.h"
#include "core/client_data_rules.h"
#include "core/document_trust.h"
#include "core/localisation.h"
#include "core/manifest.h"
#include "core/news.h"
#include "core/self_update.h"
#include "core/sha256.h"
#include "core/signed_statement.h"
#include "core/update_server.h"
#include "core/updater_driver.h"
#include "platform/os.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/wait_for.h"
#include "tests/support/zip_writer.h"
#include "tools/publish/signing.h"

namespace {

using namespace testsupport;

const core::CancelFn kNever = [] { return false; };
const std::int64_t kDay = 86400;
const std::string kOs = platform::osQueryName;

std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// A publisher's key, made as brevane-publish keygen makes it.
struct Publisher {
    explicit Publisher(const TempDir& dir, const std::string& name) {
        std::string error;
        const std::string path = dir.file(name);
        EXPECT_TRUE(publish::generateSigningKey(path, error)) << error;
        key = *publish::SigningKey::load(path, error);
    }
    std::string trusted() const { return core::base64Encode(key.publicKey().raw); }

    // The signature document for body under document name.
    std::string sign(const std::string& document, const std::string& body,
                     std::int64_t version = 1000, std::int64_t expires = now() + kDay) const {
        core::Sha256 hash;
        hash.update(body.data(), body.size());
        const std::string statement =
            core::formatStatement(document, hash.finishHex(), version, expires);
        return core::formatSignatureDocument(statement,
                                             {{key.publicKey().id, key.sign(statement)}});
    }

    publish::SigningKey key;
};

class SignedDocumentsTest : public HttpsServerTest {
  protected:
    SignedDocumentsTest() { core::setCurrentLanguage("en"); }
    ~SignedDocumentsTest() override { core::configureDocumentTrust("", {}, ""); }

    void trust(const std::vector<std::string>& keys) {
        core::configureDocumentTrust(server_.url(), keys,
                                     core::launcherFile("signed-versions.json"));
    }
    // Serves the client manifest of these files, signed with sig (or nothing when empty).
    std::string serveManifest(const FileSet& files, const std::string& sig) {
        fake_.setClient(files);
        serveSig("/client/manifest.json.sig", sig);
        return FakeUpdateServer::manifestJson(files);
    }
    void serveSig(const std::string& path, const std::string& sig) {
        if (sig.empty())
            server_.remove(path);
        else
            server_.serve(path, sig, "text/plain");
    }

    TempDir keys_;
    Publisher publisher_{keys_, "publisher.key"};
    Publisher stranger_{keys_, "stranger.key"};
    FakeUpdateServer fake_{server_};
    const FileSet v1_ = {{"ZARQBrevane_X11", "game v1"}, {"data/items.otb", "items v1"}};
    const FileSet v2_ = {{"ZARQBrevane_X11", "game v2"}, {"data/items.otb", "items v2"}};
    const std::string manifestDoc_ = core::clientManifestDocument(platform::osQueryName);
};

TEST_F(SignedDocumentsTest, ValidSignatureIsAcceptedAndItsKeyReported) {
    trust({publisher_.trusted()});
    serveManifest(v1_, publisher_.sign(manifestDoc_, FakeUpdateServer::manifestJson(v1_)));
    LogTail log;
    const auto manifest = core::fetchClientManifest(server_.url(), kNever);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->size(), 2u);
    EXPECT_FALSE(core::lastDocumentUntrusted());
    EXPECT_EQ(log.count("INFO] signature: /client/manifest.json?os=" + kOs + " verified (key " +
                        publisher_.key.publicKey().id + ", version 1000)"),
              1u);
    // The signature keeps its document's query.
    const auto sigRequests = server_.requests("/client/manifest.json.sig");
    ASSERT_EQ(sigRequests.size(), 1u);
    EXPECT_EQ(sigRequests[0].query, "os=" + kOs);
    EXPECT_EQ(sigRequests[0].cacheControl, "no-store");
    const auto report = core::documentTrustReport();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_TRUE(report[0].verified);
    EXPECT_EQ(report[0].keyId, publisher_.key.publicKey().id);
}

// Each attack, against the client manifest: served body, served signature, the check that fails.
TEST_F(SignedDocumentsTest, EveryAttackOnTheManifestIsRefusedWithItsReason) {
    const std::string body1 = FakeUpdateServer::manifestJson(v1_);
    const std::string body2 = FakeUpdateServer::manifestJson(v2_);
    std::string forged = publisher_.sign(manifestDoc_, body2);
    // Another base64 digit inside the signature itself, so it still decodes but no longer fits.
    char& digit = forged[forged.rfind(' ') + 5];
    digit = digit == 'A' ? 'B' : 'A';
    const struct {
        const char* attack;
        FileSet served;
        std::string sig;
        std::string failure;
    } cases[] = {
        {"changed after signing", v2_, publisher_.sign(manifestDoc_, body1),
         "the document was changed after signing"},
        {"signed by an unknown key", v2_, stranger_.sign(manifestDoc_, body2),
         "signed by no trusted key (key " + stranger_.key.publicKey().id + ")"},
        {"signature forged under the trusted key id", v2_, forged, "signature does not verify"},
        {"another document's signature (mix-and-match)", v2_,
         publisher_.sign(core::kNewsDocument, body2),
         "the signature is for another document (/launcher/news)"},
        {"the manifest of another OS", v2_,
         publisher_.sign(core::clientManifestDocument("windows"), body2),
         "the signature is for another document (/client/manifest.json?os=windows)"},
        {"expired (freeze)", v2_, publisher_.sign(manifestDoc_, body2, 1000, now() - 60),
         "the signature expired at"},
        {"no signature", v2_, "", "no signature could be fetched"},
        {"not a signature document", v2_, "{\"sig\": 1}\n", "signature document invalid"},
        {"an oversized signature document", v2_, std::string(1 << 20, '#'),
         "signature document invalid (too large)"},
        {"endless signature data", v2_, std::string(9 << 20, '#'), "no signature could be fetched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attack);
        trust({publisher_.trusted()});
        serveManifest(c.served, c.sig);
        LogTail log;
        EXPECT_FALSE(core::fetchClientManifest(server_.url(), kNever));
        EXPECT_TRUE(core::lastDocumentUntrusted());
        EXPECT_EQ(log.count("WARN] signature: /client/manifest.json?os=" + kOs +
                            " refused: " + c.failure),
                  1u);
    }
}

TEST_F(SignedDocumentsTest, OlderSignedManifestAfterANewerOneIsRefusedAlsoAfterARestart) {
    const std::string body1 = FakeUpdateServer::manifestJson(v1_);
    const std::string body2 = FakeUpdateServer::manifestJson(v2_);
    trust({publisher_.trusted()});
    serveManifest(v2_, publisher_.sign(manifestDoc_, body2, 2000));
    ASSERT_TRUE(core::fetchClientManifest(server_.url(), kNever));
    // The same version again is the same document fetched again.
    ASSERT_TRUE(core::fetchClientManifest(server_.url(), kNever));

    trust({publisher_.trusted()});  // as a new launcher process would
    serveManifest(v1_, publisher_.sign(manifestDoc_, body1, 1999));
    LogTail log;
    EXPECT_FALSE(core::fetchClientManifest(server_.url(), kNever));
    EXPECT_TRUE(core::lastDocumentUntrusted());
    EXPECT_EQ(log.count("refused: version 1999 is older than version 2000 accepted before"), 1u);

    // Versions are per document: another document's lower version is its own business.
    server_.serve(core::kNewsDocument, "{}");
    serveSig("/launcher/news.sig", publisher_.sign(core::kNewsDocument, "{}", 5));
    EXPECT_TRUE(core::fetchServerDocument(core::newsUrl(server_.url()), 20, kNever));
}

TEST_F(SignedDocumentsTest, KeyRotationAcceptsOldAndNewKeysWhileBothAreTrusted) {
    Publisher next(keys_, "next.key");
    const std::string body = FakeUpdateServer::manifestJson(v1_);
    trust({publisher_.trusted(), next.trusted()});
    serveManifest(v1_, publisher_.sign(manifestDoc_, body, 1000));
    EXPECT_TRUE(core::fetchClientManifest(server_.url(), kNever));
    serveManifest(v1_, next.sign(manifestDoc_, body, 1001));
    EXPECT_TRUE(core::fetchClientManifest(server_.url(), kNever));
    EXPECT_EQ(core::documentTrustReport().at(0).keyId, next.key.publicKey().id);

    // A launcher release that trusts only the new key no longer takes the old one's word.
    trust({next.trusted()});
    serveManifest(v1_, publisher_.sign(manifestDoc_, body, 1002));
    EXPECT_FALSE(core::fetchClientManifest(server_.url(), kNever));
}

TEST_F(SignedDocumentsTest, WithoutKeysNoSignatureIsAskedForAndNothingChanges) {
    serveManifest(v1_, "");
    EXPECT_TRUE(core::fetchClientManifest(server_.url(), kNever));
    EXPECT_EQ(server_.requestCount("/client/manifest.json.sig"), 0u);
    EXPECT_TRUE(core::documentTrustReport().empty());
}

TEST_F(SignedDocumentsTest, KeysThatAreAllUnusableRefuseEverything) {
    LogTail log;
    trust({"not a key", core::base64Encode(std::string(31, 'k'))});
    EXPECT_EQ(log.count("WARN] signature: TRUSTED_KEYS holds something that is not an Ed25519"),
              2u);
    serveManifest(v1_, publisher_.sign(manifestDoc_, FakeUpdateServer::manifestJson(v1_)));
    EXPECT_FALSE(core::fetchClientManifest(server_.url(), kNever));
}

// The other documents: a valid signature passes, another document's signature does not, and
// each consumer falls back as it does for an unreachable document.
TEST_F(SignedDocumentsTest, EveryServerDocumentNeedsItsOwnSignature) {
    trust({publisher_.trusted()});
    const std::string rules = clientDataRulesOwning("ZARQBrevane_X11");
    const std::string assets = FakeUpdateServer::manifestJson({{"background.png", "png"}});
    const std::string meta = "{\"version\": \"1.2.0\", \"file\": \"setup.run\", \"sha256\": \"" +
                             std::string(64, 'a') + "\", \"size\": 3}";
    const std::string news = "{\"en\": []}";
    fake_.setClientDataRules(rules);
    fake_.setLauncherAssets({{"background.png", "png"}});
    fake_.setInstallerMetaBody(meta);
    fake_.setNews(news);
    const struct {
        std::string url;
        std::string document;
        std::string sigPath;
        std::string body;
    } docs[] = {
        {core::clientDataRulesUrl(server_.url()), core::kClientDataRulesDocument,
         "/launcher/client-data.json.sig", rules},
        {core::launcherManifestUrl(server_.url()), core::kLauncherManifestDocument,
         "/launcher/manifest.json.sig", assets},
        {core::installerMetaUrl(server_.url()), core::installerMetaDocument(platform::osQueryName),
         "/installer.sig", meta},
        {core::newsUrl(server_.url()), core::kNewsDocument, "/launcher/news.sig", news},
    };
    for (const auto& d : docs) {
        SCOPED_TRACE(d.document);
        serveSig(d.sigPath, publisher_.sign(d.document, d.body));
        EXPECT_EQ(core::fetchServerDocument(d.url, 10, kNever).value_or(""), d.body);
        serveSig(d.sigPath, publisher_.sign(manifestDoc_, d.body));
        EXPECT_FALSE(core::fetchServerDocument(d.url, 10, kNever));
    }
    // Still mismatched: the rules fall back to the built-in ones, the assets plan nothing.
    LogTail log;
    core::fetchClientDataRules(server_.url(), kNever);
    EXPECT_EQ(log.count("WARN] client-data rules: using embedded defaults"), 1u);
    EXPECT_TRUE(core::planAssets(testLauncherConfig(server_.url()), kNever).items.empty());
}

TEST_F(SignedDocumentsTest, UnsignedManifestFailsTheUpdateWithAMessageAndRepairDeletesNothing) {
    trust({publisher_.trusted()});
    serveManifest(v1_, stranger_.sign(manifestDoc_, FakeUpdateServer::manifestJson(v1_)));
    writeFile(core::joinPath(core::clientDir(), "ZARQBrevane_X11"), "installed game");
    const core::LauncherConfig config = testLauncherConfig(server_.url());
    core::UserSettings settings;
    core::ProgressRecord progress;
    core::UpdaterDriver driver(config, settings, progress, [] {});
    LogTail log;
    driver.start(core::UpdateMode::Repair);
    ASSERT_TRUE(waitFor(60000, [&] { return !driver.running(); }));
    const core::UpdateProgress p = progress.snapshot();
    EXPECT_TRUE(p.failed);
    EXPECT_EQ(p.text, core::tr("updateFailedUntrusted"));
    EXPECT_EQ(log.count("WARN] update failed: client manifest not signed by a trusted key"), 1u);
    EXPECT_EQ(readFile(core::joinPath(core::clientDir(), "ZARQBrevane_X11")), "installed game");
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::clientFilePath("ZARQBrevane_X11")), 0u);
}

class SignedInstallerTest : public SignedDocumentsTest {
  protected:
    core::SelfUpdateState check() {
        updater_.startCheck(server_.url());
        EXPECT_TRUE(waitFor(30000, [&] { return !updater_.running(); }));
        return updater_.state();
    }
    static std::string metaFor(const std::string& bytes) {
        return nlohmann::json{{"version", "1.2.0"},
                              {"file", "setup.run"},
                              {"sha256", sha256Hex(bytes)},
                              {"size", bytes.size()}}
            .dump();
    }
    const std::string sigPath_ = "/installer.sig";
    const std::string metaDoc_ = core::installerMetaDocument(platform::osQueryName);
    core::SelfUpdater updater_;
};

TEST_F(SignedInstallerTest, SignedMetadataNamingTheInstallerMakesItReady) {
    trust({publisher_.trusted()});
    fake_.setInstaller("1.2.0", "setup.run", "real installer");
    serveSig(sigPath_, publisher_.sign(metaDoc_, metaFor("real installer")));
    EXPECT_EQ(check(), core::SelfUpdateState::Ready);
    EXPECT_FALSE(updater_.refusedUntrusted());
}

TEST_F(SignedInstallerTest, TamperedInstallerBehindSignedMetadataIsNeverReady) {
    trust({publisher_.trusted()});
    fake_.setInstaller("1.2.0", "setup.run", "evil installer");
    // The metadata the publisher signed names the real installer's digest.
    fake_.setInstallerMetaBody(metaFor("real installer"));
    serveSig(sigPath_, publisher_.sign(metaDoc_, metaFor("real installer")));
    EXPECT_EQ(check(), core::SelfUpdateState::NoUpdate);
    EXPECT_FALSE(updater_.launchInstaller());
    EXPECT_FALSE(core::fileExists(core::joinPath(core::updateDir(), "setup.run")));
}

TEST_F(SignedInstallerTest, MetadataRewrittenForATamperedInstallerIsRefusedAndSaidSo) {
    trust({publisher_.trusted()});
    fake_.setInstaller("1.2.0", "setup.run", "evil installer");  // metadata names evil's digest
    serveSig(sigPath_, publisher_.sign(metaDoc_, metaFor("real installer")));
    LogTail log;
    EXPECT_EQ(check(), core::SelfUpdateState::NoUpdate);
    EXPECT_TRUE(updater_.refusedUntrusted());
    EXPECT_EQ(log.count("WARN] launcher-update: installer metadata not signed by a trusted key"),
              1u);
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::launcherFilePath("setup.run")), 0u);
    EXPECT_FALSE(updater_.launchInstaller());
}

}  // namespace
