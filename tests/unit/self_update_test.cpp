#include "core/self_update.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/paths.h"
#include "platform/disk_space.h"
#include "tests/support/ascii_case.h"
#include "tests/support/fake_update_server.h"
#include "tests/support/wait_for.h"
#include "tests/support/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using core::SelfUpdateState;
using namespace testsupport;

const std::string kInstaller = "installer bytes";
const std::string kFile = "brevane-launcher-1.2.0.run";

std::string updateFile(const std::string& name) {
    return core::joinPath(core::updateDir(), name);
}

std::vector<std::string> filesNamed(const std::string& dir, const std::string& extension) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == extension) out.push_back(it->path().string());
    }
    return out;
}

class SelfUpdateTest : public HttpsServerTest {
  protected:
    SelfUpdateState check() {
        updater_.startCheck(server_.url());
        EXPECT_TRUE(waitFor(30000, [&] { return !updater_.running(); }));
        EXPECT_FALSE(updater_.isBusy());
        return updater_.state();
    }

    FakeUpdateServer fake_{server_};
    core::SelfUpdater updater_;
};

TEST_F(SelfUpdateTest, SameVersionRemovesTheUpdateFolder) {
    fake_.setInstaller("1.1.28", kFile, kInstaller);
    writeFile(updateFile("old-installer.run"), "old");
    LogTail log;
    EXPECT_EQ(updater_.state(), SelfUpdateState::Idle);
    EXPECT_EQ(check(), SelfUpdateState::NoUpdate);
    EXPECT_EQ(log.count("INFO] launcher-update: up to date (have 1.1.28, server 1.1.28)"), 1u);
    EXPECT_FALSE(fs::exists(core::updateDir()));
    EXPECT_FALSE(updater_.launchInstaller());
}

TEST_F(SelfUpdateTest, DifferentVersionIsDownloadedVerifiedAndReady) {
    fake_.setInstaller("1.0.9", kFile, kInstaller);  // lower versions are offered too
    writeFile(updateFile("old-installer.run"), "old");
    writeFile(updateFile(kFile + ".part"), "partial");
    writeFile(updateFile("keep/inside"), "folders stay");
    LogTail log;
    EXPECT_EQ(check(), SelfUpdateState::Ready);
    EXPECT_EQ(readFile(updateFile(kFile)), kInstaller);
    EXPECT_FALSE(fs::exists(updateFile("old-installer.run")));
    EXPECT_FALSE(fs::exists(updateFile(kFile + ".part")));
    EXPECT_TRUE(fs::exists(updateFile("keep/inside")));
    EXPECT_EQ(log.count("INFO] launcher-update: available 1.0.9 (have 1.1.28)"), 1u);
    EXPECT_EQ(log.count("INFO] launcher-update: installer downloaded + verified"), 1u);
    const auto requests = server_.requests(FakeUpdateServer::launcherFilePath(kFile));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].cacheControl, "no-store");
}

TEST_F(SelfUpdateTest, VerifiedInstallerOnDiskIsReused) {
    fake_.setInstaller("1.2.0", kFile, kInstaller);
    writeFile(updateFile(kFile), kInstaller);
    LogTail log;
    EXPECT_EQ(check(), SelfUpdateState::Ready);
    EXPECT_EQ(log.count("launcher-update: reusing verified installer on disk"), 1u);
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::launcherFilePath(kFile)), 0u);
}

TEST_F(SelfUpdateTest, NewServerVersionReplacesTheOldInstaller) {
    fake_.setInstaller("1.2.0", "old.run", "old installer");
    ASSERT_EQ(check(), SelfUpdateState::Ready);
    fake_.setInstaller("1.3.0", kFile, kInstaller);
    EXPECT_EQ(check(), SelfUpdateState::Ready);
    EXPECT_FALSE(fs::exists(updateFile("old.run")));
    EXPECT_EQ(readFile(updateFile(kFile)), kInstaller);
}

TEST_F(SelfUpdateTest, FailedMetadataFetchKeepsTheInstallerOnOffer) {
    fake_.setInstaller("1.2.0", kFile, kInstaller);
    ASSERT_EQ(check(), SelfUpdateState::Ready);
    Fault down;
    down.status = 503;
    server_.setFault("/installer", down);
    EXPECT_EQ(check(), SelfUpdateState::Ready);
}

TEST_F(SelfUpdateTest, FailedDownloadEndsWithoutUpdate) {
    fake_.setInstaller("1.2.0", kFile, kInstaller);
    Fault wrong;
    wrong.wrongTimes = 4;
    server_.setFault(FakeUpdateServer::launcherFilePath(kFile), wrong);
    LogTail log;
    EXPECT_EQ(check(), SelfUpdateState::NoUpdate);
    EXPECT_EQ(
        log.count("WARN] launcher-update: installer download failed (retrying on next check)"), 1u);
    EXPECT_FALSE(fs::exists(updateFile(kFile)));
}

// A version of a megabyte with a line break once went into the log whole at every check.
TEST_F(SelfUpdateTest, TheServersVersionIsLoggedEscapedAndCut) {
    fake_.setInstaller("1.2.0", kFile, kInstaller);
    const std::string version =
        "1.2.0\\n[2030-01-01 00:00:00] [INFO] forged" + std::string(1 << 20, '9');
    fake_.setInstallerMetaBody(R"({"version": ")" + version + R"(", "file": ")" + kFile +
                               R"(", "sha256": ")" + sha256Hex(kInstaller) + R"("})");
    LogTail log;
    EXPECT_EQ(check(), SelfUpdateState::Ready);
    const auto lines = log.matching("launcher-update: available ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("available 1.2.0\\x0a[2030-01-01"), std::string::npos) << lines[0];
    EXPECT_LT(lines[0].size(), 600u);
    for (const std::string& line : log.lines())
        EXPECT_NE(line.rfind("[2030-01-01", 0), 0u) << "a forged line";
}

TEST_F(SelfUpdateTest, InstallerLargerThanTheCeilingIsNotFetched) {
    fake_.setInstaller("1.2.0", kFile, kInstaller);
    fake_.setInstallerMetaBody(R"({"version": "1.2.0", "file": ")" + kFile + R"(", "sha256": ")" +
                               sha256Hex(kInstaller) + R"(", "size": 268435457})");
    LogTail log;
    EXPECT_EQ(check(), SelfUpdateState::NoUpdate);
    EXPECT_EQ(updater_.lastCheck(), core::SelfUpdateCheck::NotDownloaded);
    EXPECT_EQ(log.count("WARN] launcher-update: installer of 268435457 bytes refused"), 1u);
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::launcherFilePath(kFile)), 0u);
}

struct MetaCase {
    const char* name;
    std::string body;
    bool valid;
};

std::string meta(const std::string& version, const std::string& file, const std::string& sha) {
    return R"({"version": ")" + version + R"(", "file": ")" + file + R"(", "sha256": ")" + sha +
           R"(", "size": 15})";
}

class SelfUpdateMetaTest : public SelfUpdateTest, public ::testing::WithParamInterface<MetaCase> {};

TEST_P(SelfUpdateMetaTest, MetadataIsCheckedBeforeAnythingIsFetched) {
    fake_.setInstaller("1.2.0", kFile, kInstaller);  // serves the file
    fake_.setInstallerMetaBody(GetParam().body);
    LogTail log;
    const SelfUpdateState state = check();
    if (GetParam().valid) {
        EXPECT_EQ(state, SelfUpdateState::Ready);
        EXPECT_EQ(log.count("metadata invalid"), 0u);
    } else {
        EXPECT_EQ(state, SelfUpdateState::NoUpdate);
        EXPECT_EQ(log.count("WARN] launcher-update: metadata invalid or incomplete"), 1u);
        EXPECT_EQ(server_.requestCount(FakeUpdateServer::launcherFilePath(kFile)), 0u);
    }
}

const std::string kSha = sha256Hex(kInstaller);

INSTANTIATE_TEST_SUITE_P(
    Metadata, SelfUpdateMetaTest,
    ::testing::Values(MetaCase{"UpperCaseSha", meta("1.2.0", kFile, asciiUpper(kSha)), true},
                      MetaCase{"SizeOfWrongType",
                               R"({"version": "1.2.0", "file": ")" + kFile + R"(", "sha256": ")" +
                                   kSha + R"(", "size": "15"})",
                               true},
                      MetaCase{"ShortSha", meta("1.2.0", kFile, kSha.substr(1)), false},
                      MetaCase{"NonHexSha", meta("1.2.0", kFile, "g" + kSha.substr(1)), false},
                      MetaCase{"NoVersion", meta("", kFile, kSha), false},
                      MetaCase{"NoFile", meta("1.2.0", "", kSha), false},
                      MetaCase{"FileWithSlash", meta("1.2.0", "a/" + kFile, kSha), false},
                      MetaCase{"FileWithBackslash", meta("1.2.0", "a\\\\" + kFile, kSha), false},
                      MetaCase{"DotDot", meta("1.2.0", "..", kSha), false},
                      MetaCase{"Dot", meta("1.2.0", ".", kSha), false},
                      MetaCase{"VersionNotAString",
                               R"({"version": 2, "file": ")" + kFile + R"(", "sha256": ")" + kSha +
                                   R"("})",
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfUpdateTest, MetadataThatIsNotAnObjectIsDroppedQuietly) {
    fake_.setInstallerMetaBody("[\"1.2.0\"]");
    LogTail log;
    EXPECT_EQ(check(), SelfUpdateState::NoUpdate);
    EXPECT_EQ(log.count("launcher-update:"), 0u);
}

TEST_F(SelfUpdateTest, InstallerThatCannotStartStaysOnOffer) {
    fake_.setInstaller("1.2.0", kFile, kInstaller);  // not a program
    ASSERT_EQ(check(), SelfUpdateState::Ready);
    LogTail log;
    EXPECT_FALSE(updater_.launchInstaller());
    EXPECT_EQ(updater_.state(), SelfUpdateState::Ready);
    EXPECT_FALSE(updater_.launchInstaller());  // the latch was released: tried again
    EXPECT_EQ(log.count("WARN] launcher-update: installer spawn failed"), 2u);
    EXPECT_EQ(log.count("INFO] launcher-update: launching installer " + updateFile(kFile)), 2u);
}

#ifndef _WIN32  // the installer here is a shell script
TEST_F(SelfUpdateTest, InstallerStartsOnce) {
    TempDir out;
    const std::string marker = out.file("started");
    const std::string script = "#!/bin/sh\necho started >> '" + marker + "'\n";
    fake_.setInstaller("1.2.0", kFile, script);
    ASSERT_EQ(check(), SelfUpdateState::Ready);
    EXPECT_TRUE(updater_.launchInstaller());
    EXPECT_FALSE(updater_.launchInstaller());
    // The shell creates the file before it writes the line: wait for the whole line.
    ASSERT_TRUE(waitFor(10000, [&] { return readFile(marker).find('\n') != std::string::npos; }));
    EXPECT_EQ(readFile(marker), "started\n");
}
#endif

struct VersionPair {
    const char* a;
    const char* b;
    bool differ;
};

TEST(VersionsDiffer, ComparesNumbersComponentByComponent) {
    const VersionPair cases[] = {
        {"1.1.28", "1.1.28", false},  {"1.1.28", "1.1.28.0", false},
        {"1.1.28", "1.1.29", true},   {"1.1.28", "1.1.3", true},
        {"1.01.28", "1.1.28", false}, {"1.1.28-beta", "1.1.28", false},
        {"2", "1.9", true},           {"", "0.0", false},
        {"1.x.2", "1.0.2", false},    {"1.1.28", "1.1.280", true},
    };
    for (const VersionPair& c : cases) {
        EXPECT_EQ(core::versionsDiffer(c.a, c.b), c.differ) << c.a << " vs " << c.b;
        EXPECT_EQ(core::versionsDiffer(c.b, c.a), c.differ) << c.b << " vs " << c.a;
    }
}

// The installer needs room on the disk before it is fetched: its declared size, or its ceiling
// when the server declares none.
TEST_F(SelfUpdateTest, AnInstallerThatCannotFitIsNotFetched) {
    struct Pretend {
        Pretend() { platform::detail::pretendFreeDiskSpace(100 << 20); }
        ~Pretend() { platform::detail::pretendFreeDiskSpace(std::nullopt); }
    } fullDisk;
    fake_.setInstaller("1.2.0", kFile, kInstaller);
    fake_.setInstallerMetaBody(R"({"version": "1.2.0", "file": ")" + kFile + R"(", "sha256": ")" +
                               sha256Hex(kInstaller) + R"("})");
    LogTail log;
    EXPECT_EQ(check(), SelfUpdateState::NoUpdate);
    EXPECT_EQ(updater_.lastCheck(), core::SelfUpdateCheck::NotDownloaded);
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::launcherFilePath(kFile)), 0u);
    EXPECT_EQ(log.count("WARN] launcher-update: not enough free space for the installer "
                        "(268435456 bytes needed, 104857600 free)"),
              1u);

    fake_.setInstaller("1.2.0", kFile, kInstaller);  // with its size: it fits
    EXPECT_EQ(check(), SelfUpdateState::Ready);
    EXPECT_EQ(readFile(updateFile(kFile)), kInstaller);
}

// A server that streams the installer without end and without a size: each attempt is cut at
// the installer's ceiling, and nothing is left on the disk.
TEST_F(SelfUpdateTest, AnEndlessInstallerIsCutAtItsCeiling) {
    constexpr std::uint64_t kCeiling = 2 << 20;
    core::SelfUpdater updater(kCeiling);
    fake_.setInstaller("1.2.0", kFile, kInstaller);
    fake_.setInstallerMetaBody(R"({"version": "1.2.0", "file": ")" + kFile + R"(", "sha256": ")" +
                               sha256Hex(kInstaller) + R"("})");
    Fault endless;
    endless.endless = true;
    endless.sent = std::make_shared<std::atomic<std::int64_t>>(0);
    server_.setFault(FakeUpdateServer::launcherFilePath(kFile), endless);
    updater.startCheck(server_.url());
    ASSERT_TRUE(waitFor(60000, [&] { return !updater.running(); }));
    EXPECT_EQ(updater.lastCheck(), core::SelfUpdateCheck::NotDownloaded);
    const std::size_t attempts = server_.requestCount(FakeUpdateServer::launcherFilePath(kFile));
    EXPECT_EQ(attempts, 4u) << "the first try and three more";
    EXPECT_GE(*endless.sent, static_cast<std::int64_t>(attempts * kCeiling)) << "each up to it";
    EXPECT_FALSE(fs::exists(updateFile(kFile)));
    EXPECT_TRUE(filesNamed(core::launcherDataDir(), ".part").empty());
}

}  // namespace
