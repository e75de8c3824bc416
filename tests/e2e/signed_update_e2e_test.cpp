// A tree signed by brevane-publish, served by nginx, read by a brevane-cli that trusts the
// publisher's key: every attack of a server that is not the publisher is refused, and a key
// rotation keeps working.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "core/localisation.h"
#include "core/signed_statement.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/zip_writer.h"
#include "tools/publish/encodings.h"
#include "tools/publish/signing.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The number goes into the content of all three files while their paths stay the same, so
// expectInstalled can tell clientV(1) from clientV(2) by any of them.
ClientVersion clientV(int n) {
    ClientVersion v;
    v.loose[kGameExe] = "#!/bin/sh\necho game " + std::to_string(n) + "\n";
    v.loose["lib/libbrevane.so"] = "libbrevane " + std::to_string(n);
    v.entries["things/items.otb"] = "items " + std::to_string(n);
    return v;
}

// Looks at standard output only; what a program writes to standard error is searched in r.err by
// the tests themselves.
bool contains(const RunResult& r, const std::string& text) {
    return r.out.find(text) != std::string::npos;
}

// Gives each test a tree signed by publisher.key and the means to change documents, signatures and
// trusted keys. The tests call trustKeys after startServer, because the configuration contains the
// server's url.
class SignedE2e : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        publisherKey_ = newKey("publisher.key", /*forTree=*/true);
        // The rules went out before the key: sign them too.
        ASSERT_TRUE(publishOk({"resign"}));
        // Expected messages come from core::tr in this process, so its language has to match that
        // of the launcher's output.
        core::setCurrentLanguage("en");
    }

    // A new key pair outside the tree; its public key as TRUSTED_KEYS takes it.
    std::string newKey(const std::string& name, bool forTree = false) {
        std::vector<std::string> args = {"keygen", "--out", work_.file(name)};
        // Only the publisher's key is made with --root. stranger.key and next.key are made without
        // it and reach the tree through resign --key.
        if (forTree) args.insert(args.end(), {"--root", serverRoot()});
        const RunResult r = runPublish(args);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        std::string pub = testsupport::readFile(work_.file(name) + ".pub");
        // Drops the last character of the .pub file, so that the key can stand inside a JSON
        // string in trustKeys.
        pub.pop_back();
        return pub;
    }
    // Takes the id from the key file, so the text expected in check's output does not depend on
    // what the launcher says.
    std::string keyId(const std::string& name) {
        std::string error;
        return publish::SigningKey::load(work_.file(name), error)->publicKey().id;
    }

    // brevane-cli's configuration, with these trusted keys.
    void trustKeys(const std::vector<std::string>& keys) {
        // Builds the inside of a JSON array: keys A and B become "A", "B", and no keys leave it
        // empty. Keys are inserted without escaping.
        std::string list;
        for (const std::string& k : keys)
            list += (list.empty() ? "\"" : ", \"") + k + "\"";
        // Replaces the whole configuration that CliCopy wrote beside the executable. A second call
        // therefore replaces the trusted keys instead of adding to them, which the rotation test
        // relies on.
        testsupport::writeFile(
            fs::path(cli().path()).parent_path().string() + "/launcher-config.json",
            "{\"UPDATER_URL\": \"" + server().url() +
                "\", \"CLIENTS\": {\"Linux\": {\"64-bit\": \"" + kGameExe +
                "\"}}, \"TRUSTED_KEYS\": [" + list + "]}\n");
    }
    std::string tree(const std::string& rel) const { return serverRoot() + "/" + rel; }
    // What a server that rewrites a document does: nginx sends these bytes, compressed or not.
    void serveDocument(const std::string& rel, const std::string& text) {
        testsupport::writeFile(tree(rel), text);
        // The precompressed copies must change with the plain file, or a client that accepts
        // compression would still get the old bytes. The .sig file is left alone on purpose: it
        // should no longer fit.
        for (const publish::Encoding& e : publish::documentEncodings())
            testsupport::writeFile(tree(rel) + e.suffix, e.compress(text));
    }

    // A signature of the tree document rel by the tree's key, valid for validFor seconds (less
    // than zero: already expired).
    void signAs(const std::string& rel, std::int64_t validFor) {
        std::string error;
        const auto key = publish::SigningKey::load(work_.file("publisher.key"), error);
        ASSERT_TRUE(key) << error;
        // The old .sig is read as an argument before writeFile replaces it. The document keeps its
        // bytes, so with validFor -60 the expiry, a minute in the past, is the only thing wrong.
        testsupport::writeFile(
            tree(rel) + ".sig",
            publish::signDocument(*key, rel, testsupport::readFile(tree(rel)),
                                  testsupport::readFile(tree(rel) + ".sig"), validFor));
    }

    std::string publisherKey_;
    const std::string manifest_ = "client/linux/manifest.json";
};

TEST_F(SignedE2e, SignedTreeInstallsAndCheckSaysWhichKeyVerifiedIt) {
    publishClient(clientV(1));
    startServer();
    trustKeys({publisherKey_});
    const RunResult update = cli().run({"update"});
    ASSERT_EQ(update.code, 0) << update.out << update.err;
    expectInstalled(clientV(1));

    const RunResult check = cli().run({"check"});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    const std::string id = keyId("publisher.key");
    // A document is named by the address the launcher requests, not by its path in the tree:
    // client/linux/manifest.json appears as /client/manifest.json?os=linux.
    EXPECT_TRUE(contains(check, "Signature: /client/manifest.json?os=linux verified by key " + id))
        << check.out;
    EXPECT_TRUE(contains(check, "Signature: /launcher/client-data.json verified by key " + id))
        << check.out;
    // Accepting the manifest leaves an entry in this file under the same request address.
    const std::string versions = testsupport::readFile(core::launcherFile("signed-versions.json"));
    EXPECT_NE(versions.find("\"/client/manifest.json?os=linux\""), std::string::npos) << versions;

    const RunResult verify = runPublish({"verify", "--root", serverRoot()});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    EXPECT_TRUE(contains(verify, "2 signatures valid")) << verify.out;
}

// Attack and the fixture refer to each other: the function pointer needs the class name, and the
// class takes Attack as its parameter.
class SignedAttackE2e;

// What a server that is not the publisher does to the tree after the publisher signed it.
struct Attack {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    // Runs after version 1 is installed and the server is up. A plain function pointer is enough
    // because the lambdas capture nothing.
    void (*apply)(SignedAttackE2e& t);
    const char* failure;  // in check's output
};

// The using declarations make protected members public, since the lambdas in kAttacks are not
// members of the fixture and reach it only through the reference they are given.
class SignedAttackE2e : public SignedE2e, public ::testing::WithParamInterface<Attack> {
  public:
    using SignedE2e::cli;
    using SignedE2e::newKey;
    using SignedE2e::publishOk;
    using SignedE2e::serveDocument;
    using SignedE2e::signAs;
    using SignedE2e::tree;
    void publishV2() { publishClient(clientV(2)); }
    std::string workFile(const std::string& name) const { return work_.file(name); }
};

const char* const kManifest = "client/linux/manifest.json";

const Attack kAttacks[] = {
    {"ChangedAfterSigning",
     [](SignedAttackE2e& t) {
         // A trailing space leaves the JSON's meaning as it was, so only a check of the exact
         // bytes can notice it.
         t.serveDocument(kManifest, testsupport::readFile(t.tree(kManifest)) + " ");
     },
     "NOT verified: the document was changed after signing"},
    {"UnknownKey",
     [](SignedAttackE2e& t) {
         t.newKey("stranger.key");
         // The documents stay as published and the new signatures are genuine; the launcher just
         // has no reason to trust this key.
         ASSERT_TRUE(t.publishOk({"resign", "--key", t.workFile("stranger.key")}));
     },
     "NOT verified: signed by no trusted key"},
    {"AnotherDocumentsSignature",
     [](SignedAttackE2e& t) {
         // Both signatures come from the trusted key, so only the document named in the signature
         // gives the swap away. The target exists already, and copy_file would fail without the
         // overwrite option.
         fs::copy_file(t.tree("launcher/client-data.json.sig"), t.tree(kManifest) + ".sig",
                       fs::copy_options::overwrite_existing);
     },
     "NOT verified: the signature is for another document (/launcher/client-data.json)"},
    {"OlderManifestAfterANewerOne",
     [](SignedAttackE2e& t) {
         // The old pair is saved before publishV2 replaces it. The update in between makes the
         // launcher accept version 2; without it, the old manifest with its own matching signature
         // would be no step back.
         const std::string oldManifest = testsupport::readFile(t.tree(kManifest));
         const std::string oldSig = testsupport::readFile(t.tree(kManifest) + ".sig");
         t.publishV2();
         const RunResult r = t.cli().run({"update"});
         ASSERT_EQ(r.code, 0) << r.out << r.err;
         t.serveDocument(kManifest, oldManifest);
         testsupport::writeFile(t.tree(kManifest) + ".sig", oldSig);
     },
     "accepted before"},
    {"ExpiredSignature", [](SignedAttackE2e& t) { t.signAs(kManifest, -60); },
     "NOT verified: the signature expired at"},
    {"MissingSignature", [](SignedAttackE2e& t) { fs::remove(t.tree(kManifest) + ".sig"); },
     "NOT verified: no signature could be fetched"},
};

TEST_P(SignedAttackE2e, IsRefusedAndTheInstalledClientStays) {
    publishClient(clientV(1));
    startServer();
    trustKeys({publisherKey_});
    const RunResult install = cli().run({"update"});
    ASSERT_EQ(install.code, 0) << install.out << install.err;
    // This case alone installs version 2 on the way, so version 2 is what must remain at the end.
    const bool rollback = std::string(GetParam().name) == "OlderManifestAfterANewerOne";

    GetParam().apply(*this);
    // A failed ASSERT inside apply leaves only that function, so the test has to stop here itself.
    if (HasFatalFailure()) return;

    const RunResult check = cli().run({"check"});
    EXPECT_EQ(check.code, 1) << check.out << check.err;
    EXPECT_TRUE(contains(check, GetParam().failure)) << check.out;
    EXPECT_TRUE(contains(check, core::tr("updateFailedUntrusted"))) << check.out;

    // repair would download every client file again, so unchanged files afterwards show that the
    // refusal came before anything was replaced.
    const RunResult update = cli().run({"repair"});
    EXPECT_EQ(update.code, 1) << update.out << update.err;
    EXPECT_TRUE(contains(update, core::tr("updateFailedUntrusted"))) << update.out;
    expectInstalled(rollback ? clientV(2) : clientV(1));
}

INSTANTIATE_TEST_SUITE_P(Attacks, SignedAttackE2e, ::testing::ValuesIn(kAttacks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignedE2e, TamperedInstallerIsNeverReadyAndRewrittenMetadataIsRefused) {
    const std::string installer = work_.file("setup 2.0.sh");
    testsupport::writeFile(installer, "#!/bin/sh\necho real installer\n");
    ASSERT_TRUE(publishOk({"installer", "--os", "linux", "--version", "2.0", "--file", installer}));
    startServer();
    trustKeys({publisherKey_});
    const std::string served = tree("launcher/installers/setup 2.0.sh");
    const std::string evil = "#!/bin/sh\necho evil installer\n";

    // The signed metadata names the real installer; the server sends other bytes.
    testsupport::writeFile(served, evil);
    RunResult r = cli().run({"launcher-update"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r, "could not be downloaded and verified")) << r.out << r.err;
    // Nothing may remain under the final name, because --install uses an installer that is already
    // on disk.
    EXPECT_FALSE(fs::exists(core::joinPath(core::updateDir(), "setup 2.0.sh")));

    // The server rewrites the metadata to name its installer: the signature no longer fits.
    std::string text = testsupport::readFile(tree("installer/linux.json"));
    // Swapping the digest makes metadata and served file agree again, so only the signature can
    // reveal the change. Both digests are hex SHA-256 of equal length, and the rest of the text
    // stays as it was.
    const std::string realSha = testsupport::sha256Hex("#!/bin/sh\necho real installer\n");
    text.replace(text.find(realSha), realSha.size(), testsupport::sha256Hex(evil));
    serveDocument("installer/linux.json", text);
    r = cli().run({"launcher-update", "--install"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    // The message differs from the first case: there the download failed its check, here the
    // metadata itself is refused.
    EXPECT_TRUE(contains(r, core::tr("installerUntrusted"))) << r.out;
    EXPECT_FALSE(fs::exists(core::joinPath(core::updateDir(), "setup 2.0.sh")));
}

TEST_F(SignedE2e, KeyRotationWithOneLauncherRelease) {
    publishClient(clientV(1));
    startServer();
    // Making the key changes nothing in the tree, so the check below still names the publisher's
    // key.
    const std::string nextKey = newKey("next.key");
    // The launcher release that prepares the rotation trusts both keys.
    trustKeys({publisherKey_, nextKey});
    RunResult r = cli().run({"check"});
    EXPECT_TRUE(contains(r, "verified by key " + keyId("publisher.key"))) << r.out << r.err;

    // Signs the existing documents with the next key. A launcher that trusts both keys accepts the
    // tree before and after this step.
    ASSERT_TRUE(publishOk({"resign", "--key", work_.file("next.key")}));
    r = cli().run({"update"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    r = cli().run({"check"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r, "verified by key " + keyId("next.key"))) << r.out;

    // Later releases trust the new key only; the old one no longer counts.
    trustKeys({nextKey});
    // The tree carries next.key's signatures by now, so the same check passes with that key alone
    // and fails with the old one alone.
    EXPECT_EQ(cli().run({"check"}).code, 0);
    trustKeys({publisherKey_});
    EXPECT_EQ(cli().run({"check"}).code, 1);
}

TEST_F(SignedE2e, VerifyWarnsOfSignaturesThatExpireWithinAWeekAndResignRenewsThem) {
    publishClient(clientV(1));
    // Two days lie within the week in which verify warns.
    ASSERT_TRUE(publishOk({"resign", "--valid-for", "2d"}));
    RunResult r =
        runPublish({"verify", "--root", serverRoot(), "--key", work_.file("publisher.key.pub")});
    // A signature close to its end is only a warning: the text goes to standard error and the exit
    // code stays 0.
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("client/linux/manifest.json.sig expires at"), std::string::npos) << r.err;
    const std::string before = testsupport::readFile(tree(manifest_));

    // Without --valid-for the new signatures last long enough that verify no longer warns.
    ASSERT_TRUE(publishOk({"resign"}));
    r = runPublish({"verify", "--root", serverRoot()});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("expires at"), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::readFile(tree(manifest_)), before) << "resign changes no document";

    // Once the time has passed, the warning turns into an error and verify exits with 1.
    signAs(manifest_, -60);
    r = runPublish({"verify", "--root", serverRoot()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("client/linux/manifest.json.sig: the signature expired at"),
              std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace e2e
