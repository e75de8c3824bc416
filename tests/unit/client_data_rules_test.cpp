/*
 * Checks how a JSON document becomes lists of client file patterns and user data names, and how
 * those lists are then applied to file names. Parsing filters the items, puts the common patterns
 * before those of the running OS, and reports through an out flag whether the result can be used.
 * The matching and user data checks take the lists as given, so the filtering has to happen in the
 * parser. Choosing rules ties the two sources together: a usable fetched body wins outright,
 * otherwise the embedded document is used whole.
 */
#include "core/client_data_rules.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/embedded.h"
#include "platform/os.h"
#include "tests/support/app_env.h"

namespace {

using testsupport::AppEnvTest;
using testsupport::LogTail;
using Strings = std::vector<std::string>;

// Kept as a std::string so that the tests can join it into JSON text and compare it with literals
// by content.
const std::string kOs = platform::osConfigKey;

// Bad items are dropped one by one without spoiling the document. In these lists a pattern stays
// only with at least two characters besides stars: "*.*" and "x*" have one and go, "ab" and
// "***ab***" have two and stay. A file extension needs its leading dot and something after it, so
// ".a" stays while "log", "." and "*.otml" go.
TEST(ClientDataRules, ListItemAcceptance) {
    const std::string doc = R"({
        "client": {
            "common": ["*", "**", "*.*", "a", "", "*a*", "***ab***", 7, null, ["x.so"], "*.so.*",
                       "bot", "ab"],
            ")" + kOs + R"(": ["x*", "*.so"]
        },
        "userData": {
            "dirs": ["*", "a", "bot", "", "**", "captures", false],
            "fileExts": ["log", ".", "", ".log", ".a", "*.otml", 1, ".otml"]
        }
    })";
    // Starts as the opposite of the expected answer, so the check passes only if the parser writes
    // the flag.
    bool usable = false;
    const core::ClientDataRules rules = core::parseClientDataRules(doc, &usable);
    EXPECT_TRUE(usable);
    EXPECT_EQ(rules.clientPatterns, (Strings{"***ab***", "*.so.*", "bot", "ab", "*.so"}));
    EXPECT_EQ(rules.userDataDirs, (Strings{"bot", "captures"}));
    EXPECT_EQ(rules.userDataFileExts, (Strings{".log", ".a", ".otml"}));
}

TEST(ClientDataRules, ReadsCommonThenOnlyThisOsList) {
    Strings others;
    for (const char* key : {"Windows", "OSX", "Linux"}) {
        if (kOs != key) others.push_back(key);
    }
    // Exactly one of the three keys must equal kOs. With an unknown key all three would remain,
    // and the document below would not test what it claims to.
    ASSERT_EQ(others.size(), 2u) << "unknown OS key " << kOs;
    // The OS list stands before "common" here, yet its patterns must come out after it, so the
    // order comes from the parser and not from the document. The lowercase "linux" list must be
    // ignored on every OS, as keys are case-sensitive.
    const std::string doc = "{\"client\": {\"" + others[0] + "\": [\"*.other1\"], \"" + kOs +
                            "\": [\"*.mine\", \"mine\"], \"common\": [\"data.zip\"], \"" +
                            others[1] + "\": [\"*.other2\"], \"linux\": [\"*.lower\"]}}";
    EXPECT_EQ(core::parseClientDataRules(doc).clientPatterns,
              (Strings{"data.zip", "*.mine", "mine"}));
}

// Pins the embedded rules, order included, so a change to that document has to be repeated here.
TEST(ClientDataRules, BuiltInDocumentForThisOs) {
    bool usable = false;
    const core::ClientDataRules rules =
        core::parseClientDataRules(std::string(core::embeddedClientDataRules().text()), &usable);
    EXPECT_TRUE(usable);
    EXPECT_EQ(rules.userDataDirs,
              (Strings{"bot", "controls", "minimaps", "settings", "characters", "captures"}));
    EXPECT_EQ(rules.userDataFileExts, (Strings{".otml", ".log"}));
    if (kOs == "Linux") {
        EXPECT_EQ(rules.clientPatterns, (Strings{"data.zip", "*.so", "*.so.*", "ZARQBrevane_X11"}));
    } else if (kOs == "Windows") {
        EXPECT_EQ(rules.clientPatterns, (Strings{"data.zip", "*.exe", "*.dll"}));
    }
}

struct UsableCase {
    std::string doc;
    bool usable;
    Strings patterns;
    Strings dirs;
};

// A document is usable once at least one client pattern or one user data folder survives the
// filtering; extensions alone are not enough. A section of the wrong type counts as empty, and
// text that is not strict JSON, such as one with a comment or a missing brace, yields nothing at
// all.
TEST(ClientDataRules, Usability) {
    const std::vector<UsableCase> cases = {
        {"{}", false, {}, {}},
        {"{\"userData\": {\"fileExts\": [\".log\"]}}", false, {}, {}},
        {"{\"client\": {\"common\": [\"*\", \"*.*\"]}}", false, {}, {}},
        {"{\"client\": {\"common\": [\"data.zip\"]}}", true, {"data.zip"}, {}},
        {"{\"userData\": {\"dirs\": [\"bot\"]}}", true, {}, {"bot"}},
        {"{\"client\": [\"data.zip\"], \"userData\": {\"dirs\": \"bot\"}}", false, {}, {}},
        {"{\"client\": {\"common\": \"data.zip\"}}", false, {}, {}},
        {"[{\"client\": {\"common\": [\"data.zip\"]}}]", false, {}, {}},
        {"\"data.zip\"", false, {}, {}},
        {"null", false, {}, {}},
        {"", false, {}, {}},
        {"{\"client\": {\"common\": [\"data.zip\"]}", false, {}, {}},
        {"{\"client\": {\"common\": [\"data.zip\"]} /* c */}", false, {}, {}},
    };
    for (const UsableCase& c : cases) {
        // Preset to the wrong answer for each case, so a parser that left the flag untouched would
        // fail both kinds of case.
        bool usable = !c.usable;
        const core::ClientDataRules rules = core::parseClientDataRules(c.doc, &usable);
        EXPECT_EQ(usable, c.usable) << c.doc;
        EXPECT_EQ(rules.clientPatterns, c.patterns) << c.doc;
        EXPECT_EQ(rules.userDataDirs, c.dirs) << c.doc;
    }
}

struct MatchCase {
    std::string name;
    Strings patterns;
    bool match;
};

// A star is a wildcard only as the first or last character of a pattern; elsewhere it is literal.
// "***y" therefore means "ends in **y", which fits "x**y" but not "xy". A bare "*" matches
// everything here, even an empty name, since only the parser rejects it. An empty pattern does not
// match "name", and matching is case-sensitive.
TEST(MatchesAnyPattern, Table) {
    const std::vector<MatchCase> cases = {
        {"data.zip", {"data.zip"}, true},
        {"data.zip.tmp", {"data.zip"}, false},
        {"xdata.zip", {"data.zip"}, false},
        {"ZARQBrevane_GL.exe", {"*.exe"}, true},
        {"ZARQBrevane_GL.EXE", {"*.exe"}, false},
        {"libfoo.so.1", {"*.so.*"}, true},
        {"libfoo.so", {"*.so.*"}, false},
        {"libfoo.so", {"*.so"}, true},
        {"launcher-setup.exe", {"launcher-*"}, true},
        {"my-launcher-setup.exe", {"launcher-*"}, false},
        {"SHA256SUMS", {"SHA256SUMS*"}, true},
        // Only the first and the last star are wildcards.
        {"a*b", {"a*b"}, true},
        {"axb", {"a*b"}, false},
        {"x**y", {"***y"}, true},
        {"xy", {"***y"}, false},
        {"anything", {"*"}, true},
        {"anything", {"**"}, true},
        {"", {"*"}, true},
        {"", {"*.so"}, false},
        {"name", {}, false},
        {"name", {""}, false},
        {"name", {"", "*.so", "nam*"}, true},
        {"\xC4\x87ma.dll", {"*.dll"}, true},
    };
    for (const MatchCase& c : cases) {
        std::string list;
        for (const std::string& p : c.patterns)
            list += "'" + p + "' ";
        EXPECT_EQ(core::matchesAnyPattern(c.name, c.patterns), c.match)
            << "'" << c.name << "' against " << list;
    }
}

// Both slash kinds separate folders, and a path ending in one has an empty base name. A user data
// folder must equal a listed name exactly, whereas a file needs a listed ending with something
// before it: "x.log" counts, ".log" alone does not.
TEST(ClientDataRules, BaseNameAndUserDataChecks) {
    EXPECT_EQ(core::baseName("a/b/c.dll"), "c.dll");
    EXPECT_EQ(core::baseName("a\\b.dll"), "b.dll");
    EXPECT_EQ(core::baseName("c.dll"), "c.dll");
    EXPECT_EQ(core::baseName("dir/"), "");

    core::ClientDataRules rules;
    rules.userDataDirs = {"bot", "settings"};
    rules.userDataFileExts = {".otml", ".log"};
    EXPECT_TRUE(core::isUserDataDir("bot", rules));
    EXPECT_FALSE(core::isUserDataDir("Bot", rules));
    EXPECT_FALSE(core::isUserDataDir("bots", rules));
    EXPECT_TRUE(core::isUserDataFile("config.otml", rules));
    EXPECT_TRUE(core::isUserDataFile("x.log", rules));
    EXPECT_FALSE(core::isUserDataFile(".log", rules));
    EXPECT_FALSE(core::isUserDataFile("x.LOG", rules));
    EXPECT_FALSE(core::isUserDataFile("x.log.1", rules));
}

class ChooseClientDataRules : public AppEnvTest {};

TEST_F(ChooseClientDataRules, UnusableOrMissingBodyFallsBackToBuiltIn) {
    const core::ClientDataRules builtIn =
        core::parseClientDataRules(std::string(core::embeddedClientDataRules().text()));
    // The last body parses and holds a valid extension but is still unusable. Its ".log" must not
    // be mixed in: the result keeps both built-in extensions.
    const std::vector<std::optional<std::string>> bodies = {
        std::nullopt, std::string("{}"), std::string(""), std::string("<html>"),
        std::string("{\"userData\": {\"fileExts\": [\".log\"]}}")};
    for (const auto& body : bodies) {
        // A new tail for each body, so that the expected count of one covers this pass alone.
        LogTail log;
        const core::ClientDataRules rules = core::chooseClientDataRules(body);
        EXPECT_EQ(rules.clientPatterns, builtIn.clientPatterns);
        EXPECT_EQ(rules.userDataDirs, builtIn.userDataDirs);
        EXPECT_EQ(rules.userDataFileExts, builtIn.userDataFileExts);
        EXPECT_EQ(log.count("[WARN] client-data rules: using embedded defaults"), 1u);
        EXPECT_EQ(log.count("client-data rules: fetched"), 0u);
    }
}

// Nothing is merged: a body without "userData" leaves both user data lists empty instead of
// filling them from the embedded document.
TEST_F(ChooseClientDataRules, UsableBodyReplacesBuiltInCompletely) {
    LogTail log;
    const core::ClientDataRules rules =
        core::chooseClientDataRules(std::string("{\"client\": {\"common\": [\"game.bin\"]}}"));
    EXPECT_EQ(rules.clientPatterns, Strings{"game.bin"});
    EXPECT_TRUE(rules.userDataDirs.empty());
    EXPECT_TRUE(rules.userDataFileExts.empty());
    EXPECT_EQ(log.count("[INFO] client-data rules: fetched"), 1u);
    EXPECT_EQ(log.count("using embedded defaults"), 0u);
}

}  // namespace
