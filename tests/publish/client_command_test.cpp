// brevane-publish client: what it publishes, and what it refuses with the tree left as it was.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "core/manifest.h"
#include "core/sha256.h"
#include "tests/publish/publish_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/zip_writer.h"

namespace publishtest {
namespace {

namespace fs = std::filesystem;
using testsupport::sha256Hex;
using testsupport::writeFile;
using testsupport::writeZip;

// Fixture whose tests put a client folder under path("client"), publish it into the tree at
// root(), then read the manifest and store back from disk. What a run printed is checked apart
// from what it left behind.
class ClientCommandTest : public PublishTest {
  protected:
    std::string client() const { return path("client"); }
    // Does not check the exit code, so one helper serves both the runs that must pass and those
    // that must be refused. Callers look at code, out and err themselves.
    testsupport::RunResult publishClient(const std::string& os = "linux") const {
        return publish({"client", "--os", os, "--from", client()});
    }
    // A manifest that does not parse fails the test through a non-fatal EXPECT, so the caller goes
    // on with whatever parseManifest returned. The size and entry checks that follow may then fail
    // as well.
    core::Manifest manifest(const std::string& os = "linux") const {
        bool ok = false;
        core::Manifest m = core::parseManifest(
            testsupport::readFile(root() + "/client/" + os + "/manifest.json"), &ok);
        EXPECT_TRUE(ok);
        return m;
    }
};

// Covers both sources of a manifest at once: loose files, found by walking the folder, and the
// entries of the top-level data.zip. Only that data.zip is unpacked; sub/data.zip is published as
// a plain file.
TEST_F(ClientCommandTest, LooseFilesByPatternAndTheEntriesOfDataZip) {
    writeFile(client() + "/ZARQBrevane_X11", "game");
    writeFile(client() + "/lib/libfoo.so.1", "lib");
    writeFile(client() + "/sub/data.zip", "a loose file of that name further down");
    // The entry "maps/" is a folder record with no bytes. It is the one counted in "1 folder
    // records left out", and it must not show up in the manifest.
    writeZip(client() + "/data.zip", {{"maps/", ""}, {"maps/Łódź.otbm", "map"}, {"a b.txt", "ab"}});
    fs::create_symlink("libfoo.so.1", client() + "/lib/libfoo.so");
    fs::create_directories(client() + "/shared");
    writeFile(client() + "/shared/libshared.so", "shared");
    // The target is relative to lib/, so it resolves to the shared folder inside the client
    // folder, which is allowed. Its file is therefore listed twice, as shared/libshared.so and as
    // lib/linked/libshared.so, with the same digest.
    fs::create_directory_symlink("../shared", client() + "/lib/linked");

    const testsupport::RunResult r = publishClient();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("1 folder records left out"), std::string::npos) << r.out;
    const core::Manifest m = manifest();
    const std::map<std::string, std::string> expected = {
        {"ZARQBrevane_X11", "game"},
        {"a b.txt", "ab"},
        {"lib/libfoo.so", "lib"},
        {"lib/libfoo.so.1", "lib"},
        {"lib/linked/libshared.so", "shared"},
        {"maps/Łódź.otbm", "map"},
        {"shared/libshared.so", "shared"},
        {"sub/data.zip", "a loose file of that name further down"},
    };
    // With the sizes equal and each expected path found below, the manifest can hold no extra
    // path. A surplus such as data.zip itself would fail here.
    ASSERT_EQ(m.size(), expected.size());
    for (const auto& [p, bytes] : expected) {
        ASSERT_TRUE(m.count(p)) << p;
        EXPECT_EQ(m.at(p).sha256, sha256Hex(bytes)) << p;
        EXPECT_EQ(m.at(p).size, bytes.size()) << p;
        const std::string digest = sha256Hex(bytes);
        // A stored file is named by the SHA-256 of its bytes and lies in a folder named by the
        // first two hex digits. Paths with equal bytes, like lib/libfoo.so and lib/libfoo.so.1,
        // therefore share one stored file.
        EXPECT_EQ(testsupport::readFile(root() + "/store/" + digest.substr(0, 2) + "/" + digest),
                  bytes);
    }
}

TEST_F(ClientCommandTest, OtherOperatingSystemsUseTheirOwnListOfTheRules) {
    writeFile(client() + "/ZARQBrevane_GL.exe", "exe");
    writeFile(client() + "/bin/zlib.dll", "dll");
    writeZip(client() + "/data.zip", {{"things.otb", "things"}});
    ASSERT_EQ(publishClient("windows").code, 0);
    // Three entries: the exe, the dll, and things.otb out of data.zip. The archive does not count
    // as a file of its own.
    EXPECT_EQ(manifest("windows").size(), 3u);
    // The Linux list does not know ".exe": for Linux these are no client files.
    const testsupport::RunResult linux = publishClient("linux");
    EXPECT_EQ(linux.code, 1);
    EXPECT_NE(linux.err.find("'ZARQBrevane_GL.exe' is neither a client file for linux"),
              std::string::npos)
        << linux.err;

    // Published rules replace the built-in ones, per OS.
    writeFile(path("rules.json"),
              R"({"client": {"common": ["data.zip"], "Windows": ["*.exe"], "OSX": ["*.dll"]}})");
    publishOk({"rules", "--from", path("rules.json"), "--force"});
    EXPECT_EQ(publishClient("windows").code, 1) << "zlib.dll is no longer a Windows client file";
    // The roles swap here: zlib.dll matches the OSX pattern and the exe matches nothing. Removing
    // the exe is therefore enough for the same command to succeed.
    EXPECT_EQ(publishClient("osx").code, 1);
    fs::remove(client() + "/ZARQBrevane_GL.exe");
    EXPECT_EQ(publishClient("osx").code, 0);
}

// Each case adds one fault to a folder that would otherwise publish, then expects exit code 1, a
// message that names the fault, and a tree identical to the one before.
TEST_F(ClientCommandTest, RefusesWhatLaunchersCannotTakeAndLeavesTheTreeAlone) {
    // make receives a folder that already holds ZARQBrevane_X11 and an empty lib/, except in the
    // "empty" case. message is matched as a part of the error output, so it may leave out text
    // around it.
    struct Case {
        std::string name;
        std::function<void(const std::string& dir)> make;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"colon", [](const std::string& d) { writeFile(d + "/a:b.so", "x"); },
         "'a:b.so' has a name the launcher refuses"},
        {"backslash", [](const std::string& d) { writeFile(d + "/a\\b.so", "x"); },
         "has a name the launcher refuses"},
        {"control character", [](const std::string& d) { writeFile(d + "/a\tb.so", "x"); },
         "has a name the launcher refuses"},
        {"not UTF-8", [](const std::string& d) { writeFile(d + "/caf\xE9.so", "x"); },
         "is not a UTF-8 name"},
        {"link outside",
         [](const std::string& d) { fs::create_symlink("/etc/hostname", d + "/libhost.so"); },
         "'libhost.so' is a link to /etc/hostname, outside the folder"},
        {"broken link",
         [](const std::string& d) { fs::create_symlink("nowhere.so", d + "/libgone.so"); },
         "'libgone.so' is a broken link"},
        {"link loop",
         [](const std::string& d) {
             // From lib/, ".." is the case folder itself, so following lib/up would lead to
             // lib/up/lib/up and so on without end.
             fs::create_directory_symlink("..", d + "/lib/up");
             writeFile(d + "/lib/libx.so", "x");
         },
         "'lib/up' is a link back into a folder that contains it"},
        {"fifo", [](const std::string& d) { mkfifo((d + "/libpipe.so").c_str(), 0644); },
         "'libpipe.so' is not a regular file"},
        {"over 10 GiB",
         [](const std::string& d) {
             writeFile(d + "/huge.so", "");
             // One byte over the limit: 10 * 1024^3 is 10737418240. Rounded, both sizes read 10.0
             // GiB, so the message has to give the exact bytes too. Setting the length avoids
             // writing the data out.
             fs::resize_file(d + "/huge.so", 10737418241ull);
         },
         "'huge.so' is 10.0 GiB (10737418241 bytes); the launcher takes files of at most 10 GiB "
         "(10737418240 bytes)"},
        {"no pattern", [](const std::string& d) { writeFile(d + "/readme.txt", "x"); },
         "'readme.txt' is neither a client file for linux"},
        {"player data", [](const std::string& d) { writeFile(d + "/config.otml", "x"); },
         "the launcher treats it as the player's data"},
        {"in a player folder",
         [](const std::string& d) { writeFile(d + "/settings/libx.so", "x"); },
         "'settings/libx.so' lies in 'settings'"},
        {"in staging", [](const std::string& d) { writeFile(d + "/.staging/libx.so", "x"); },
         "lies in .staging"},
        {"loose name in data.zip",
         [](const std::string& d) {
             writeZip(d + "/data.zip", {{"libs/inner.so", "x"}});
         },
         "data.zip entry 'libs/inner.so' is named like a loose client file for linux (pattern "
         "*.so)"},
        {"unsafe entry",
         [](const std::string& d) {
             writeZip(d + "/data.zip", {{"../evil.txt", "x"}});
         },
         "data.zip entry '../evil.txt' has a name the launcher refuses"},
        {"not a zip", [](const std::string& d) { writeFile(d + "/data.zip", "not a zip"); },
         "as a zip archive"},
        {"damaged entry",
         [](const std::string& d) {
             writeZip(d + "/data.zip", {{"a.txt", std::string(4096, 'a')}});
             // Only the entry's data is damaged, so the failure is expected when a.txt is read and
             // names that entry, unlike the "not a zip" case, where the archive cannot be opened.
             testsupport::corruptFirstEntryData(d + "/data.zip");
         },
         "cannot read data.zip:a.txt"},
        {"empty", [](const std::string&) {},
         "holds no client files; the launcher refuses an empty manifest"},
    };
    // A good version goes out first, so the comparison is against a tree with real content that a
    // refused run could spoil.
    writeFile(path("first/ZARQBrevane_X11"), "v1");
    publishOk({"client", "--os", "linux", "--from", path("first")});
    const auto before = treeFiles();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder per case keeps the fault of one case from causing the refusal of the next.
        const std::string dir = path("case " + c.name);
        fs::create_directories(dir + "/lib");
        // The bytes differ from the published "v1". A run that stored files before it refused
        // would leave a new file in the store and fail the tree comparison.
        writeFile(dir + "/ZARQBrevane_X11", "v2");
        // The comma puts both calls under the if: the folder is emptied and made again, so that
        // this case has nothing to publish.
        if (c.name == "empty") fs::remove_all(dir), fs::create_directories(dir);
        c.make(dir);
        const testsupport::RunResult r = publish({"client", "--os", "linux", "--from", dir});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(treeFiles(), before) << "the tree changed";
    }
}

TEST_F(ClientCommandTest, RefusesAServerRootInsideTheClientFolder) {
    writeFile(client() + "/ZARQBrevane_X11", "game");
    // Runs the program directly so that the test can choose the server root itself, here a folder
    // inside the one being published.
    const testsupport::RunResult r =
        testsupport::runProgram({BREVANE_PUBLISH, "client", "--os", "linux", "--from", client(),
                                 "--to", client() + "/server"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("must not lie inside each other"), std::string::npos) << r.err;
    EXPECT_FALSE(core::fileExists(client() + "/server"));
}

TEST_F(ClientCommandTest, ANewVersionKeepsTheFilesOfTheOldManifestAndTheOldManifest) {
    writeFile(client() + "/ZARQBrevane_X11", "game 1");
    writeZip(client() + "/data.zip", {{"a.txt", "a 1"}});
    ASSERT_EQ(publishClient().code, 0);
    const std::string first = testsupport::readFile(root() + "/client/linux/manifest.json");
    ASSERT_EQ(publishClient().code, 0);  // unchanged: nothing new, no history
    EXPECT_FALSE(core::fileExists(root() + "/history"));

    writeFile(client() + "/ZARQBrevane_X11", "game 2");
    // Both the loose file and the zip entry change, so the old bytes must survive in the store for
    // either source.
    writeZip(client() + "/data.zip", {{"a.txt", "a 2"}});
    ASSERT_EQ(publishClient().code, 0);
    for (const std::string bytes : {"game 1", "a 1", "game 2", "a 2"}) {
        const std::string d = sha256Hex(bytes);
        EXPECT_EQ(testsupport::readFile(root() + "/store/" + d.substr(0, 2) + "/" + d), bytes);
    }
    std::vector<std::string> kept;
    for (const auto& [rel, bytes] : treeFiles()) {
        if (rel.rfind("history/", 0) == 0) {
            // 8 is the length of "history/", so the search finds the slash that ends the next
            // folder name. What follows is the path within the tree:
            // history/X/client/linux/manifest.json gives client/linux/manifest.json.
            kept.push_back(rel.substr(rel.find('/', 8) + 1));
            EXPECT_EQ(bytes, first);
        }
    }
    // Exactly one kept document: replacing the first manifest saved it, and the unchanged publish
    // in between added none.
    EXPECT_EQ(kept, std::vector<std::string>{"client/linux/manifest.json"});
}

// Killed at any moment, a publish leaves the tree as it was or complete: every stored file
// holds the bytes of its name, and the manifest names only stored files.
TEST_F(ClientCommandTest, KilledPublishLeavesAWholeTree) {
    writeFile(client() + "/ZARQBrevane_X11", "game");
    std::vector<testsupport::ZipEntry> entries;
    std::string big(1 << 20, '\0');
    // The fixed seed gives the same file bytes and the same delays on each run of the test. Where
    // a kill lands in the publish still depends on the machine's speed.
    std::mt19937 random(7);
    for (int i = 0; i < 24; ++i) {
        for (char& c : big)
            c = static_cast<char>(random());
        entries.push_back({"data/" + std::to_string(i) + ".bin", big});
    }
    writeZip(client() + "/data.zip", entries);

    std::uniform_int_distribution<int> delayUs(0, 150000);
    // The tree is not reset between rounds, so each publish starts on whatever the killed ones
    // before it left.
    for (int kill = 0; kill < 8; ++kill) {
        testsupport::ChildProcess run;
        ASSERT_TRUE(run.start(
            {BREVANE_PUBLISH, "client", "--os", "linux", "--from", client(), "--root", root()},
            "/dev/null"));
        usleep(static_cast<useconds_t>(delayUs(random)));
        ::kill(run.pid(), SIGKILL);
        run.wait(10000);
        std::error_code ec;
        // When the kill came before the store existed, the constructor sets ec and yields the end
        // iterator, so the loop is skipped instead of throwing.
        for (auto it = fs::recursive_directory_iterator(root() + "/store", ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            EXPECT_EQ(core::sha256File(it->path().string()), it->path().filename().string());
        }
        // A run killed very early may not have made the root yet, and then there is nothing to
        // verify.
        if (!core::isDirectory(root())) continue;
        const testsupport::RunResult verify = publish({"verify"});
        EXPECT_EQ(verify.code, 0) << "kill " << kill << ": " << verify.err;
        if (core::fileExists(root() + "/client/linux/manifest.json")) {
            // 24 entries of data.zip and the one loose file. A manifest with fewer would have been
            // written before the publish was complete.
            EXPECT_EQ(manifest().size(), 25u);
            break;  // a run got to its end
        }
    }
    // A last run left to finish must succeed on top of the leftovers, whether or not a round above
    // got to its end.
    ASSERT_EQ(publishClient().code, 0);
    EXPECT_EQ(publish({"verify"}).code, 0);
    EXPECT_TRUE(fs::is_empty(root() + "/tmp")) << "what killed runs left is cleared";
}

}  // namespace
}  // namespace publishtest
