// 1000 files of 64 KiB over TLS from a local nginx: DownloadEngine (6 workers, every file
// verified) against curl --parallel --parallel-max 6 writing the same files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_util.h"
#include "bench/support/nginx_tls.h"
#include "core/download_engine.h"
#include "core/http_client.h"

namespace fs = std::filesystem;

int main() {
    constexpr int kFiles = 1000;
    constexpr std::uint64_t kSize = 64 * 1024;
    constexpr int kRounds = 3;

    bench::WorkDir work;
    bench::NginxTls nginx(work.path());
    bench::setUpLauncherEnvironment(work.file("appdata"), nginx.caPath());

    // Parallel vectors: digests[i] belongs to the file names[i], and the engine's items are put
    // together from both by index.
    std::vector<std::string> names, digests;
    std::ofstream list(work.file("curl.cfg"));
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        // Zero-padded to four digits, so file 7 is f0007.bin.
        std::snprintf(name, sizeof name, "f%04d.bin", i);
        names.push_back(name);
        digests.push_back(bench::writeRandomFile(nginx.docRoot() + "/" + name, kSize, i));
        // One url and output pair for each file; curl reads them through -K, and the same list
        // serves every round.
        list << "url = \"" << nginx.url() << "/" << name << "\"\n"
             << "output = \"" << work.file("curl-out/") << name << "\"\n";
    }
    // Written out before curl, a separate process, reads the list; the stream itself lives until
    // main ends.
    list.close();

    double best = 1e9, bestCurl = 1e9;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove_all(work.file("curl-out"));
        // curl is run without --create-dirs, so the folder has to exist before it writes there.
        // Making it comes before the clock starts.
        fs::create_directories(work.file("curl-out"));
        auto start = std::chrono::steady_clock::now();
        const int rc = bench::run({"curl", "--silent", "--show-error", "--no-progress-meter",
                                   "--fail", "--parallel", "--parallel-max", "6", "--cacert",
                                   nginx.caPath(), "-K", work.file("curl.cfg")});
        bestCurl = std::min(bestCurl, bench::secondsSince(start));
        if (rc != 0) std::fprintf(stderr, "curl failed with %d\n", rc);

        fs::remove_all(work.file("engine-out"));
        core::DownloadEngine engine(6, 3, 60000, {});
        // A new engine gets all its items before the clock is restarted, so the time covers runAll
        // and not the building of the list.
        for (int i = 0; i < kFiles; ++i) {
            core::DownloadItem item;
            item.url = core::fileUrl(nginx.url(), names[i], digests[i]);
            item.relPath = names[i];
            item.sha256 = digests[i];
            item.destDir = work.file("engine-out");
            item.size = kSize;
            engine.add(item);
        }
        start = std::chrono::steady_clock::now();
        // Counts failed files over all the rounds, so a single one in any round makes the exit
        // code 1.
        failures += static_cast<int>(engine.runAll(nullptr).size());
        best = std::min(best, bench::secondsSince(start));
    }
    char detail[200];
    // The best times are doubles, so the divisions keep their fractions: 1000 files in 0.5 s print
    // as 2000 files/s.
    std::snprintf(detail, sizeof detail,
                  "%d files x 64 KiB, best of %d: engine %.0f files/s, curl %.0f files/s; "
                  "engine failures %d",
                  kFiles, kRounds, kFiles / best, kFiles / bestCurl, failures);
    bench::printRatio("download_many", best, bestCurl, 0.8, detail);
    core::cleanupHttp();
    return failures == 0 ? 0 : 1;
}
