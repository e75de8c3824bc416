// A publisher's and a player's work on a client shaped like a real game's data, each against
// standard tools doing the same work, side by side in one run: the client published with
// brevane-publish, served by nginx over TLS with the site brevane-publish writes, installed,
// checked and patched by brevane-cli.
//
// Usage: bench_game_data [seed]   (default 13; the client is made once per seed and cached)
//
// Times are wall times of whole processes; a flush to disk (sync) comes before each, so that
// nobody pays for what the step before left unwritten. Peak memory is each process's max RSS.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/bench_util.h"
#include "bench/support/nginx_tls.h"
#include "bench/support/synthetic_client.h"
#include "core/format_bytes.h"
#include "core/http_client.h"
#include "core/manifest.h"

namespace {

namespace fs = std::filesystem;
using bench::Measured;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kCheckRounds = 3;

// A file that cannot be opened reads as empty text, without an error. Callers that need the
// content have to notice by other means, as manifestFiles does through the parser's flag.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.good()) throw std::runtime_error("cannot write " + path);
}

void flushDisks() {
    bench::run({"sync"});
}

// Runs a step that must succeed, after a flush to disk; its output goes to log.
Measured step(const std::string& what, const std::vector<std::string>& argv,
              const std::string& log) {
    // Done before the measured run starts, so the flush is not part of the step's time.
    flushDisks();
    bench::Streams streams;
    streams.out = log;
    streams.err = log;
    // The steps share one log, so each adds to its end and the tail shown on a failure may begin
    // with lines of an earlier step.
    streams.append = true;
    const Measured m = bench::runMeasured(argv, streams);
    if (m.exitCode != 0) {
        // The work folder goes with the exception: show the end of what the step said.
        const std::string said = readAll(log);
        // Keeps the last 4000 bytes: a log of 10000 is shown from offset 6000. The size is
        // compared first because the subtraction is unsigned and would wrap for a shorter log.
        throw std::runtime_error(what + " failed (exit " + std::to_string(m.exitCode) + "):\n" +
                                 said.substr(said.size() > 4000 ? said.size() - 4000 : 0));
    }
    return m;
}

// Returns the whole record of the quickest run, so its other figures, such as rchar, belong to
// that same run. runs must not be empty: the result of min_element is dereferenced unchecked.
Measured fastest(const std::vector<Measured>& runs) {
    return *std::min_element(runs.begin(), runs.end(), [](const Measured& a, const Measured& b) {
        return a.seconds < b.seconds;
    });
}

// sh -c script, with the arguments as $0, $1, ...
std::vector<std::string> shell(const std::string& script, std::vector<std::string> args) {
    // Paths travel as arguments and not inside the script text, so a script that quotes "$0" copes
    // with the spaces in a name such as "Brevane Games".
    std::vector<std::string> argv = {"sh", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The files of a published manifest, as curl fetches them: loose files into client/, content
// into content/, like the launcher's folder and staging area.
struct Fetch {
    std::string path;
    std::string sha256;
    // Chooses the folder the file is fetched into. Only files under content/ are packed into
    // data.zip by the reference; loose ones stay as they are.
    bool loose;
};

// Reads the manifest straight from the published tree, so the result describes whichever version
// was published last. runBench calls it once after v1 and again after the patch.
std::vector<Fetch> manifestFiles(const std::string& tree,
                                 const std::vector<std::string>& looseFiles) {
    bool parsed = false;
    const core::Manifest manifest =
        core::parseManifest(readAll(tree + "/client/linux/manifest.json"), &parsed);
    if (!parsed) throw std::runtime_error("the published manifest does not parse");
    std::vector<Fetch> files;
    for (const auto& [path, entry] : manifest) {
        const bool loose =
            std::find(looseFiles.begin(), looseFiles.end(), path) != looseFiles.end();
        files.push_back({path, entry.sha256, loose});
    }
    return files;
}

void writeCurlConfig(const std::string& config, const std::string& url, const std::string& into,
                     const std::vector<Fetch>& files) {
    std::ostringstream text;
    for (const Fetch& f : files) {
        // A content file a/b.png goes to into/content/a/b.png, a loose one to into/client/a/b.png.
        // The folders need not exist: curlThenZip passes --create-dirs.
        text << "url = \"" << core::fileUrl(url + "/client/files", f.path, f.sha256) << "\"\n"
             << "output = \"" << into << (f.loose ? "/client/" : "/content/") << f.path << "\"\n";
    }
    writeAll(config, text.str());
}

// The standard tools' way to the same files: curl --parallel 6 of what config lists, then zip.
Measured curlThenZip(const std::string& config, const std::string& ca,
                     const std::vector<std::string>& zip, const std::string& log) {
    // step throws when curl fails, so zip never packs a partial set of files.
    Measured m =
        step("curl",
             {"curl", "--silent", "--show-error", "--no-progress-meter", "--fail", "--create-dirs",
              "--parallel", "--parallel-max", "6", "--cacert", ca, "-K", config},
             log);
    const Measured zipped = step("zip", zip, log);
    // The two run one after the other, so their times add up while the memory peak is the larger
    // of the two. The flush before zip is in neither time.
    m.seconds += zipped.seconds;
    m.maxRssBytes = std::max(m.maxRssBytes, zipped.maxRssBytes);
    return m;
}

// The body bytes nginx sent for requests whose URI starts with prefix (every request when
// empty); last: only the last such request.
std::uint64_t sentBytes(const std::string& accessLog, const std::string& prefix, bool last) {
    std::uint64_t total = 0;
    std::ifstream in(accessLog);
    for (std::string line; std::getline(in, line);) {
        // A line is status, body bytes and URI, split by tabs. The status is only stepped over, so
        // requests count whatever their outcome. Two matching lines with 512 and 300 bytes give
        // 812, or 300 when last is set. A log without a match, or one that cannot be opened, gives
        // 0.
        std::istringstream fields(line);
        std::string status, bytes, uri;
        std::getline(fields, status, '\t');
        std::getline(fields, bytes, '\t');
        std::getline(fields, uri);
        // A URI shorter than prefix compares unequal and is skipped; an empty prefix compares
        // equal to the start of every URI.
        if (uri.compare(0, prefix.size(), prefix) != 0) continue;
        const std::uint64_t n = std::strtoull(bytes.c_str(), nullptr, 10);
        total = last ? n : total + n;
    }
    return total;
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

std::string bytes(double b) {
    return core::formatBinaryBytes(b);
}

struct Row {
    std::string work;
    // Text for the table only, already formatted; the verdict comes from value and goal.
    std::string ours;
    // Empty where there is nothing to compare with: printRows then prints a dash here and in the
    // ratio column.
    std::string reference;
    double value = 0;  // the ratio, or ours where there is no reference
    double goal = 0;   // value <= goal
    std::string goalText;
    std::string detail;
};

void printRows(const std::vector<Row>& rows) {
    std::printf("\n%-34s %11s %11s %7s %10s\n", "game_data", "ours", "reference", "ratio", "goal");
    for (const Row& r : rows) {
        const bool ratio = !r.reference.empty();
        char value[16] = "";
        if (ratio) std::snprintf(value, sizeof value, "%.3f", r.value);
        // A value equal to the goal counts as met, which is what lets a goal of 0 be reached at
        // all.
        std::printf("%-34s %11s %11s %7s %10s  %s\n", r.work.c_str(), r.ours.c_str(),
                    ratio ? r.reference.c_str() : "-", ratio ? value : "-", r.goalText.c_str(),
                    r.value <= r.goal ? "met" : "NOT met");
        if (!r.detail.empty()) std::printf("    %s\n", r.detail.c_str());
    }
    std::fflush(stdout);
}

// Below 1 means ours took less time: 8 s against 10 s gives 0.800, which meets a goal of 0.9. The
// caller must pass both times in the same unit, seconds, since they are also printed as such.
Row ratioRow(const std::string& work, double ours, double reference, double goal,
             const std::string& detail) {
    char goalText[16];
    std::snprintf(goalText, sizeof goalText, "<= %.2f", goal);
    return {work, seconds(ours), seconds(reference), ours / reference, goal, goalText, detail};
}

void say(const std::string& text) {
    std::printf("game_data: %s\n", text.c_str());
    // Progress shows at once even when stdout is a pipe or a file, which would otherwise be
    // buffered through the long step that follows.
    std::fflush(stdout);
}

// The order of the steps matters, as each builds on what an earlier one left: publishing fills the
// tree that nginx serves, the install makes the folder that the checks read, and the patch then
// updates both that folder and the reference's data.zip. A step that fails throws, which ends the
// run before any table is printed.
int runBench(std::uint32_t seed) {
    const bench::SyntheticClient client = bench::syntheticClient(bench::benchCacheRoot(), seed);
    const double zipBytes = static_cast<double>(fs::file_size(client.v1 + "/data.zip"));
    char shape[400];
    // The strings behind the c_str() calls are temporaries that live until the whole call ends, so
    // they may be used only here. snprintf cuts the text at the buffer's size.
    std::snprintf(
        shape, sizeof shape,
        "synthetic client (seed %u, %s): %zu files, median %s, %.1f %% under 4 KiB, "
        "largest %s, %s in all; data.zip %s; the patch changes %zu files (%s)",
        seed, fs::path(client.v1).parent_path().c_str(), client.files,
        bytes(static_cast<double>(client.medianBytes)).c_str(), client.shareUnder4KiB * 100,
        bytes(static_cast<double>(client.largestBytes)).c_str(),
        bytes(static_cast<double>(client.bytes)).c_str(), bytes(zipBytes).c_str(),
        client.changedFiles.size(), bytes(static_cast<double>(client.changedBytes)).c_str());
    say(shape);

    bench::WorkDir work;
    const std::string log = work.file("steps.log");
    const std::string tree = work.file("tree");
    std::vector<Row> rows;
    // Both sides start from a client in memory, as after copying it from a build machine.
    bench::run(shell("cat \"$0/data.zip\" > /dev/null", {client.v1}));

    // --- publish: the client into an empty tree -------------------------------------------
    say("publishing with brevane-publish client ...");
    const Measured publish = step(
        "brevane-publish client",
        {BREVANE_PUBLISH, "client", "--os", "linux", "--from", client.v1, "--root", tree}, log);
    say("publishing with unzip + cp + sha256sum + sync ...");
    // Refers to the loose files by position. $0 is the client and $1 the output folder, so they
    // begin at $2: two files add "$2" "$3" to the cp command. publishArgs below has to keep the
    // same order.
    std::string loose;
    for (std::size_t i = 0; i < client.looseFiles.size(); ++i)
        loose += " \"$" + std::to_string(i + 2) + "\"";
    std::vector<std::string> publishArgs = {client.v1, work.file("ref-publish")};
    publishArgs.insert(publishArgs.end(), client.looseFiles.begin(), client.looseFiles.end());
    // The cd comes before cp because --parents rebuilds the paths as they are given, and the loose
    // files are named relative to the client folder. The hashes are thrown away, as only the work
    // of making them counts. The closing sync is inside the script and so is part of the measured
    // time, unlike the flush that step does first.
    const Measured publishRef = step(
        "reference publish",
        shell("set -e; mkdir -p \"$1\"; unzip -q \"$0/data.zip\" -d \"$1/content\"; cd \"$0\"; "
              "cp --parents -t \"$1\"" +
                  loose + "; find \"$1\" -type f -print0 | xargs -0 sha256sum > /dev/null; sync",
              publishArgs),
        log);
    fs::remove_all(work.file("ref-publish"));
    step("brevane-publish rules", {BREVANE_PUBLISH, "rules", "--root", tree}, log);

    // --- the server ---------------------------------------------------------------------------
    bench::NginxSite site;
    // sentBytes reads this log for the manifest row and for the bytes fetched by the patch.
    site.accessLog = true;
    site.modules = {"/usr/lib/nginx/modules/ngx_http_brotli_static_module.so"};
    // The site text depends on the address, certificate and key that the server helper passes in,
    // so it is made on request: brevane-publish prints it to site.conf, which is read back. The
    // lambda holds tree and work by reference; both are declared before nginx and outlive it.
    site.serverBlock = [&](const std::string& listen, const std::string& cert,
                           const std::string& key) {
        if (bench::run({BREVANE_PUBLISH, "nginx-site", "--root", tree, "--listen", listen, "--cert",
                        cert, "--key", key, "--brotli"},
                       work.file("site.conf")) != 0) {
            throw std::runtime_error("brevane-publish nginx-site failed");
        }
        return readAll(work.file("site.conf"));
    };
    // Declared after work, so it is destroyed before the work folder it was given.
    bench::NginxTls nginx(work.path(), site);
    setenv("BREVANE_CA_BUNDLE", nginx.caPath().c_str(), 1);
    setenv("APPDATA", work.file("appdata").c_str(), 1);
    fs::create_directories(work.file("cli"));
    const std::string cli = work.file("cli/brevane-cli");
    // The program is copied so that launcher-config.json can lie beside it: configOverridePath()
    // looks in the executable's own folder. The build's folder stays untouched.
    fs::copy_file(BREVANE_CLI, cli);
    writeAll(
        work.file("cli/launcher-config.json"),
        "{\"UPDATER_URL\": \"" + nginx.url() +
            "\", \"WEBSITE_URL\": \"https://www.brevane.example\", \"BACKGROUND\": "
            "\"background.png\", \"CLIENTS\": {\"Linux\": {\"64-bit\": \"ZARQBrevane_X11\"}}}");
    // Spells out the folder that clientDir() builds under the per-user root, so a change of the
    // names there has to be made here too.
    const std::string installed = work.file("appdata/Brevane Games/ZARQ Brevane");

    // --- fresh install -----------------------------------------------------------------------
    say("installing with brevane-cli update ...");
    const Measured install = step("brevane-cli update (install)", {cli, "update"}, log);
    say("installing with curl --parallel 6 + zip -1 ...");
    const std::string refInstall = work.file("ref-install");
    // Taken before the patch is published, while the tree still holds the manifest of v1.
    const std::vector<Fetch> v1Files = manifestFiles(tree, client.looseFiles);
    writeCurlConfig(work.file("install.curl"), nginx.url(), refInstall, v1Files);
    // zip runs inside content/ so that the entry names are relative to it, and writes the archive
    // to client/, beside the loose files that curl has put there. -D leaves out entries for
    // folders and -1 is the fastest compression level.
    const Measured installRef =
        curlThenZip(work.file("install.curl"), nginx.caPath(),
                    shell("cd \"$0/content\" && exec zip -q -r -X -D -1 \"$0/client/data.zip\" .",
                          {refInstall}),
                    log);
    rows.push_back(ratioRow("fresh install", install.seconds, installRef.seconds, 0.9,
                            "brevane-cli update into an empty APPDATA vs curl of the " +
                                std::to_string(v1Files.size()) + " files + zip -1 of the content"));

    // --- check with nothing changed ----------------------------------------------------------
    say("checking with brevane-cli check and sha256sum ...");
    std::vector<Measured> checks, hashes;
    // The two take turns, so a slow spell of the machine is likely to touch both and not just one
    // side.
    for (int i = 0; i < kCheckRounds; ++i) {
        checks.push_back(step("brevane-cli check", {cli, "check"}, log));
        hashes.push_back(
            step("sha256sum",
                 shell("find \"$0\" -path \"$0/.staging\" -prune -o -type f -print0 | xargs -0 "
                       "sha256sum > /dev/null",
                       {installed}),
                 log));
    }
    const Measured check = fastest(checks), hash = fastest(hashes);
    rows.push_back(ratioRow("check, nothing changed", check.seconds, hash.seconds, 0.1,
                            "brevane-cli check (a new process) vs sha256sum of the installed "
                            "files; best of " +
                                std::to_string(kCheckRounds) + "; the check's rchar " +
                                bytes(static_cast<double>(check.rchar)) + " (sockets too)"));
    bool mapped = false;
    // A run of its own, apart from the timed checks, because tracing system calls slows a process
    // down.
    const std::uint64_t zipRead = bench::bytesReadFrom({cli, "check"}, "/data.zip", mapped);
    // The goal is 0, so a single byte read misses it. Reads through a mapping make no read calls
    // and would not be counted, so a mapped file is given the value 1 and misses the goal too.
    rows.push_back({"data.zip read by the check", bytes(static_cast<double>(zipRead)), "",
                    mapped ? 1.0 : static_cast<double>(zipRead), 0, "0 B",
                    std::string("read system calls on data.zip, counted by strace") +
                        (mapped ? "; it was also mapped into memory" : "")});

    // --- the manifest on the wire ----------------------------------------------------------------
    const double manifestRaw =
        static_cast<double>(fs::file_size(tree + "/client/linux/manifest.json"));
    // The install and the checks ask for the manifest as well; last picks the most recent request,
    // made by the traced check above.
    const double manifestSent = static_cast<double>(
        sentBytes(nginx.accessLogPath(), "/client/manifest.json?os=linux", true));
    // Both sizes have to be taken here although the row is added after the patch: publishing the
    // patch replaces the manifest in the tree, and the access log is then emptied. 30 KiB sent for
    // a manifest of 100 KiB gives 0.300, which meets the goal.
    const Row manifestRow = {
        "manifest bytes on the wire",
        bytes(manifestSent),
        bytes(manifestRaw),
        manifestSent / manifestRaw,
        0.35,
        "<= 0.35",
        "nginx's $body_bytes_sent for the check's request vs the manifest's size"};

    // --- a 1 % patch ---------------------------------------------------------------------------
    say("publishing the patch ...");
    const Measured publishPatch = step(
        "brevane-publish client (patch)",
        {BREVANE_PUBLISH, "client", "--os", "linux", "--from", client.v2, "--root", tree}, log);
    writeAll(nginx.accessLogPath(), "");  // nginx appends: the log starts again
    say("patching with brevane-cli update ...");
    const Measured patch = step("brevane-cli update (patch)", {cli, "update"}, log);
    // The empty prefix counts everything sent since the log was emptied, so the sum holds the
    // manifest and any other request of the update as well as the files.
    const std::uint64_t patchSent = sentBytes(nginx.accessLogPath(), "", false);
    say("patching with curl + zip ...");
    const std::string refPatch = work.file("ref-patch");
    std::vector<Fetch> changed;
    // Arguments for the zip script below: $0 is the folder to work in, then "$@" begins with the
    // archive, followed by the entries to replace. The archive is the one the reference install
    // made, which zip updates in place.
    std::vector<std::string> changedEntries = {refPatch, refInstall + "/client/data.zip"};
    // The tree now holds the patched version, so these digests, and the URLs built from them, are
    // the new ones. A changed file that is no longer in the manifest is not fetched.
    for (const Fetch& f : manifestFiles(tree, client.looseFiles)) {
        if (std::find(client.changedFiles.begin(), client.changedFiles.end(), f.path) ==
            client.changedFiles.end()) {
            continue;
        }
        changed.push_back(f);
        // Loose files lie outside data.zip, so they are fetched but not handed to zip.
        if (!f.loose) changedEntries.push_back(f.path);
    }
    writeCurlConfig(work.file("patch.curl"), nginx.url(), refPatch, changed);
    const Measured patchRef =
        curlThenZip(work.file("patch.curl"), nginx.caPath(),
                    shell("cd \"$0/content\" && exec zip -q -X -D -1 \"$@\"", changedEntries), log);
    rows.push_back(ratioRow("1 % patch", patch.seconds, patchRef.seconds, 1.1,
                            "brevane-cli update vs curl of the " + std::to_string(changed.size()) +
                                " changed files + zip -1 updating data.zip; brevane-cli fetched " +
                                bytes(static_cast<double>(patchSent)) + " (files " +
                                bytes(static_cast<double>(client.changedBytes)) + ")"));

    rows.push_back(manifestRow);

    // --- memory ------------------------------------------------------------------------------
    const double peak = static_cast<double>(std::max(install.maxRssBytes, patch.maxRssBytes));
    // value is in MiB to match the goal: a peak of 24 MiB gives 24 against 32.
    rows.push_back({"peak memory of an update", bytes(peak), "", peak / kMiB, 32, "<= 32 MiB",
                    "max RSS: install " + bytes(static_cast<double>(install.maxRssBytes)) +
                        ", patch " + bytes(static_cast<double>(patch.maxRssBytes)) + "; curl " +
                        bytes(static_cast<double>(installRef.maxRssBytes)) + " installing"});

    // Measured first but added last: the rows are printed in the order they are pushed.
    rows.push_back(ratioRow("publish", publish.seconds, publishRef.seconds, 1.5,
                            "brevane-publish client into an empty tree vs unzip + cp + "
                            "sha256sum + sync; publishing the patch took " +
                                seconds(publishPatch.seconds)));
    printRows(rows);
    // A missed goal shows only in the table; the exit code is still 0.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that does not start with a number, so such an argument runs with seed
    // 0 and not with the default.
    const std::uint32_t seed = argc > 1 ? static_cast<std::uint32_t>(std::atoi(argv[1])) : 13;
    try {
        return runBench(seed);
    } catch (const std::exception& e) {
        // By now the unwinding has destroyed runBench's locals, its work folder among them, so the
        // message has to carry all there is to say about the failure.
        std::fprintf(stderr, "game_data: %s\n", e.what());
        return 1;
    }
}
