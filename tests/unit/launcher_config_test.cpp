/*
 * Tests how the launcher configuration is read, merged with defaults and validated. JSON goes
 * through parseLauncherConfig, which drops values of the wrong type, and then through validate,
 * which throws a runtime_error whose text follows the current language. Documents and expected
 * messages use "@OS@" where the system's own key belongs, so one table serves more than one
 * platform. The override file is tested across two processes: ConfigOverride starts a copy of the
 * test binary, and ConfigOverrideChild does its checks inside that copy.
 */
#include "core/launcher_config.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <sys/wait.h>
#endif

#include "base/paths.h"
#include "core/localisation.h"
#include "platform/os.h"
#include "tests/support/app_env.h"
#include "tests/support/scoped_env.h"

namespace {

using testsupport::AppEnvTest;
using testsupport::LogTail;
using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

// The text with every "@OS@" replaced by this system's key in CLIENTS.
std::string forThisOs(std::string text) {
    // Searches from the start again after each replacement, so it ends only because the key does
    // not itself contain "@OS@".
    for (std::size_t at; (at = text.find("@OS@")) != std::string::npos;)
        text.replace(at, 4, platform::osConfigKey);
    return text;
}

// Returns the message validate throws, or an empty string when the configuration is accepted.
// Parsing is checked with EXPECT because ASSERT cannot be used in a function that returns a value.
// Exceptions other than runtime_error pass through and fail the test.
std::string validationError(const std::string& pattern) {
    const std::string json = forThisOs(pattern);
    core::LauncherConfig config;
    EXPECT_TRUE(core::parseLauncherConfig(json, config)) << json;
    try {
        core::validate(config);
    } catch (const std::runtime_error& e) {
        // The text is copied into the returned string, so it outlives the exception.
        return e.what();
    }
    return {};
}

TEST(LauncherConfig, BuiltInDocumentIsValidAndOffersThisOs) {
    // Yields the built-in document only while no launcher-config.json lies beside the test binary.
    core::LauncherConfig config = core::loadLauncherConfig();
    EXPECT_NO_THROW(core::validate(config));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(config.updaterUrl.rfind("https://", 0), 0u);
    EXPECT_EQ(config.background, "background.png");
    // Has to stop the test on failure: operator[] below would insert an empty map, and its begin()
    // must not be dereferenced.
    ASSERT_EQ(config.clients.count("Windows"), 1u);
    // Variants are offered in label order.
    EXPECT_EQ(config.clients["Windows"].begin()->first, "64-bit DirectX");
    // Has entries for Linux and Windows only; at() throws for another system key.
    const std::map<std::string, std::string> firstClient = {{"Linux", "ZARQBrevane_X11"},
                                                            {"Windows", "ZARQBrevane_DX.exe"}};
    EXPECT_EQ(core::clientsForThisOs(config).begin()->second,
              firstClient.at(platform::osConfigKey));
}

TEST(LauncherConfig, ParseTakesOnlyValuesOfTheRightType) {
    core::LauncherConfig config;
    // The number given for UPDATER_URL counts as absent. In CLIENTS, Linux loses "A" and keeps
    // "B", OSX has nothing left after "C" is dropped, and Windows is not an object, so one system
    // remains out of three.
    ASSERT_TRUE(core::parseLauncherConfig(R"({
        "UPDATER_URL": 5, "WEBSITE_URL": "https://w", "BACKGROUND": "",
        "CLIENTS": {"Linux": {"A": 5, "B": "b.bin"}, "OSX": {"C": 1}, "Windows": "x"}})",
                                          config));
    EXPECT_EQ(config.updaterUrl, "");
    EXPECT_EQ(config.websiteUrl, "https://w");
    EXPECT_EQ(config.background, "background.png") << "an empty BACKGROUND keeps the default";
    ASSERT_EQ(config.clients.size(), 1u) << "an OS without string members is left out";
    EXPECT_EQ(config.clients["Linux"], (core::ClientMap{{"B", "b.bin"}}));
}

TEST(LauncherConfig, TrustedKeysTakeOnlyStringsOfAnArray) {
    core::LauncherConfig config;
    ASSERT_TRUE(
        core::parseLauncherConfig(R"({"TRUSTED_KEYS": ["k1", 5, null, ["k"], "k2"]})", config));
    EXPECT_EQ(config.trustedKeys, (std::vector<std::string>{"k1", "k2"}));
    // Parses into the same config on purpose: the two keys from the first document must be
    // cleared, not left standing.
    ASSERT_TRUE(core::parseLauncherConfig(R"({"TRUSTED_KEYS": "k1"})", config));
    EXPECT_TRUE(config.trustedKeys.empty()) << "not an array: no keys, as before signatures";
}

// The texts cover valid JSON that is not an object, broken JSON and empty input. A caller can
// therefore keep its earlier values whenever the result is false.
TEST(LauncherConfig, NonObjectDocumentsLeaveTheConfigUntouched) {
    for (const char* text : {"[]", "\"x\"", "null", "{", ""}) {
        core::LauncherConfig config;
        config.updaterUrl = "keep";
        EXPECT_FALSE(core::parseLauncherConfig(text, config)) << text;
        EXPECT_EQ(config.updaterUrl, "keep");
    }
}

class ConfigFileTest : public AppEnvTest {};

// A broken file and a missing file both return false and can be told apart only by the log: the
// first gives one warning with the path as it was passed, the second gives none.
TEST_F(ConfigFileTest, InvalidJsonIsReportedAndIgnored) {
    TempDir dir;
    const std::string path = dir.file("launcher-config.json");
    writeFile(path, "{ not json");
    LogTail log;
    core::LauncherConfig config;
    EXPECT_FALSE(core::loadConfigFile(path, config));
    EXPECT_EQ(log.count("[WARN] ignoring " + path + ": invalid JSON, using embedded config"), 1u);
    EXPECT_FALSE(core::loadConfigFile(dir.file("missing.json"), config));
    EXPECT_TRUE(log.matching("missing.json").empty()) << "a missing file is not logged";
}

// Both json and message may contain "@OS@"; the test replaces it in each before comparing.
struct ValidationCase {
    const char* language;
    const char* json;
    const char* message;
};

class ValidationTest : public ::testing::TestWithParam<ValidationCase> {
  protected:
    // The current language is shared by the whole process, so it is put back to English for the
    // tests that run afterwards.
    void TearDown() override { core::setCurrentLanguage("en"); }
};

TEST_P(ValidationTest, MessageInThePlayersLanguage) {
    // Must come before validation, because the message is built in whatever language is current
    // when validate throws.
    core::setCurrentLanguage(GetParam().language);
    EXPECT_EQ(validationError(GetParam().json), forThisOs(GetParam().message));
}

// Has a usable client, but only for OSX, so it reaches the "no entry" message on systems with
// another key.
constexpr const char* kNoOs = R"({"UPDATER_URL": "https://u", "CLIENTS": {"OSX": {"a": "b"}}})";
constexpr const char* kHttp = R"({"UPDATER_URL": "http://u", "CLIENTS": {"@OS@": {"a": "b"}}})";

// Covers the three failures of validate: missing keys, no entry for this system, and a URL that is
// not https. Missing keys are joined in one message, UPDATER_URL before CLIENTS. In the second
// case "A": 5 is dropped while parsing, which leaves CLIENTS empty, and an empty CLIENTS is
// reported as missing.
INSTANTIATE_TEST_SUITE_P(
    AllLanguages, ValidationTest,
    ::testing::Values(
        ValidationCase{"en", "{}",
                       "launcher-config.json is missing required key(s): UPDATER_URL, CLIENTS.\n"
                       "Fix the embedded launcher-config.json and rebuild (or place a "
                       "launcher-config.json next to the exe)."},
        ValidationCase{"en", R"({"UPDATER_URL": "https://u", "CLIENTS": {"@OS@": {"A": 5}}})",
                       "launcher-config.json is missing required key(s): CLIENTS.\n"
                       "Fix the embedded launcher-config.json and rebuild (or place a "
                       "launcher-config.json next to the exe)."},
        ValidationCase{"en", kNoOs,
                       "launcher-config.json: CLIENTS has no entry for this OS (\"@OS@\")."},
        ValidationCase{"en", kHttp,
                       "UPDATER_URL in launcher-config.json must start with https:// (the "
                       "launcher downloads and runs game binaries; plaintext http is refused)."},
        ValidationCase{"pl", R"({"CLIENTS": {"@OS@": {"a": "b"}}})",
                       "Brakuje wymaganych pól w launcher-config.json: UPDATER_URL.\n"
                       "Napraw wbudowany launcher-config.json i zbuduj ponownie (lub umieść "
                       "launcher-config.json obok pliku exe)."},
        ValidationCase{"pl", kNoOs,
                       "launcher-config.json: sekcja CLIENTS nie ma wpisu dla tego systemu "
                       "(\"@OS@\")."},
        ValidationCase{"pl", kHttp,
                       "UPDATER_URL w launcher-config.json musi zaczynać się od https:// "
                       "(launcher pobiera i uruchamia pliki gry; zwykłe http jest odrzucane)."},
        ValidationCase{"pt", R"({"UPDATER_URL": "https://u"})",
                       "launcher-config.json não tem chave(s) obrigatória(s): CLIENTS.\n"
                       "Corrija o launcher-config.json embutido e recompile (ou coloque um "
                       "launcher-config.json ao lado do exe)."},
        ValidationCase{"pt", kNoOs,
                       "launcher-config.json: CLIENTS não tem entrada para este sistema "
                       "(\"@OS@\")."},
        ValidationCase{"pt", kHttp,
                       "UPDATER_URL em launcher-config.json deve começar por https:// (o "
                       "launcher transfere e executa binários do jogo; http simples é "
                       "recusado)."},
        ValidationCase{"es", "{}",
                       "Faltan claves obligatorias en launcher-config.json: UPDATER_URL, "
                       "CLIENTS.\nCorrige el launcher-config.json embebido y recompila (o coloca "
                       "un launcher-config.json junto al exe)."},
        ValidationCase{"es", kNoOs,
                       "launcher-config.json: CLIENTS no tiene entrada para este sistema "
                       "(\"@OS@\")."},
        ValidationCase{"es", kHttp,
                       "UPDATER_URL en launcher-config.json debe empezar por https:// (el "
                       "launcher descarga y ejecuta binarios del juego; http simple se "
                       "rechaza)."}));

TEST(LauncherConfig, SchemeIsCheckedCaseInsensitivelyAndKeptAsWritten) {
    core::LauncherConfig config;
    ASSERT_TRUE(core::parseLauncherConfig(
        forThisOs(R"({"UPDATER_URL": "HTTPS://Up.Example", "CLIENTS": {"@OS@": {"a": "b"}}})"),
        config));
    EXPECT_NO_THROW(core::validate(config));
    EXPECT_EQ(config.updaterUrl, "HTTPS://Up.Example");
    // "https:/" has seven characters and the scheme eight, so the comparison must cope with a URL
    // that ends too early. Only the start of the message is compared, which is enough to tell it
    // from the other two.
    EXPECT_EQ(validationError(R"({"UPDATER_URL": "https:/", "CLIENTS": {"@OS@": {"a": "b"}}})")
                  .rfind("UPDATER_URL in", 0),
              0u)
        << "a URL shorter than the scheme is refused";
}

TEST(LauncherConfig, ResolveClientLabel) {
    core::LauncherConfig config;
    // Written with "64-bit" first, but the map sorts its labels, so "32-bit" is the first entry.
    // The wanted label must match in full: "64-bit OpenGL" does not settle for "64-bit" and falls
    // back to that first entry.
    config.clients[platform::osConfigKey] = {{"64-bit", "x"}, {"32-bit", "y"}};
    EXPECT_EQ(core::resolveClientLabel(config, "64-bit"), "64-bit");
    EXPECT_EQ(core::resolveClientLabel(config, "64-bit OpenGL"), "32-bit") << "first in order";
    config.clients.clear();
    EXPECT_EQ(core::resolveClientLabel(config, "64-bit"), "");
}

// The override file must sit beside the executable, so the check runs in a copy of this test
// binary placed in a temporary folder together with its launcher-config.json.
TEST(ConfigOverride, ValidFileBesideTheExecutableReplacesTheBuiltInDocumentWhole) {
    TempDir dir;
#ifdef _WIN32
    const std::string exe = dir.file("unit_tests_copy.exe");
    fs::copy_file(fs::u8path(core::exePath()), fs::u8path(exe));
    writeFile(dir.file("launcher-config.json"), R"({"WEBSITE_URL": "https://override"})");
    // The child inherits this environment: the first variable switches its test on, and APPDATA
    // points it at the temporary folder.
    testsupport::ScopedEnv child("BREVANE_CONFIG_CHILD", "1");
    testsupport::ScopedEnv appData("APPDATA", dir.path());
    // The C runtime joins the arguments with blanks: a path with blanks needs its quotes.
    const std::string quoted = "\"" + exe + "\"";
    // The filter matters beyond speed: it leaves out this test, which would otherwise copy and
    // start the binary again from within the copy. The array must end in a null pointer, and
    // quoted must outlive the call.
    const char* argv[] = {quoted.c_str(), "--gtest_filter=ConfigOverrideChild.*", nullptr};
    // Waits for the child and returns its exit code, which is 0 when no test in it failed. The
    // program path goes in without the quotes that argv[0] needs.
    EXPECT_EQ(_spawnv(_P_WAIT, exe.c_str(), argv), 0);
#else
    const std::string exe = dir.file("unit_tests_copy");
    fs::copy_file(core::exePath(), exe);
    writeFile(dir.file("launcher-config.json"), R"({"WEBSITE_URL": "https://override"})");
    // The single quotes keep paths with blanks whole in the shell. Both output streams go to a
    // file so that a failure here can show what the child printed.
    const std::string command = "BREVANE_CONFIG_CHILD=1 APPDATA='" + dir.path() + "' '" + exe +
                                "' --gtest_filter=ConfigOverrideChild.* > '" + dir.file("out") +
                                "' 2>&1";
    const int status = std::system(command.c_str());
    // system returns a wait status, not an exit code, so a child ended by a signal has to be ruled
    // out before the code is read.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << testsupport::readFile(dir.file("out"));
#endif
}

TEST(ConfigOverrideChild, SeesTheOverride) {
    // In an ordinary run there is no override file beside the binary, so the checks below would
    // fail there.
    if (!std::getenv("BREVANE_CONFIG_CHILD")) GTEST_SKIP() << "runs inside the copy only";
    core::LauncherConfig config = core::loadLauncherConfig();
    EXPECT_EQ(config.websiteUrl, "https://override");
    EXPECT_EQ(config.updaterUrl, "") << "nothing is taken from the built-in document";
    EXPECT_TRUE(config.clients.empty());
    // The override gives only WEBSITE_URL, so both required keys are missing and validation fails,
    // even though the built-in document would pass.
    EXPECT_THROW(core::validate(config), std::runtime_error);
}

}  // namespace
