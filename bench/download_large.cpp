// One 1 GiB file over TLS from a local nginx: DownloadEngine (verified) against curl -o.
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/support/bench_util.h"
#include "bench/support/nginx_tls.h"
#include "core/download_engine.h"
#include "core/http_client.h"

namespace fs = std::filesystem;

int main() {
    constexpr std::uint64_t kSize = 1ull << 30;
    constexpr int kRounds = 2;

    bench::WorkDir work;
    bench::NginxTls nginx(work.path());
    bench::setUpLauncherEnvironment(work.file("appdata"), nginx.caPath());
    // This digest goes into both the item's URL and its sha256, so it has to describe the very
    // file that nginx serves.
    const std::string digest = bench::writeRandomFile(nginx.docRoot() + "/big.bin", kSize, 7);

    // Start values in seconds that a real round undercuts, so the first round replaces them.
    double best = 1e9, bestCurl = 1e9;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        fs::remove(work.file("curl-big.bin"));
        auto start = std::chrono::steady_clock::now();
        const int rc = bench::run({"curl", "--silent", "--show-error", "--no-progress-meter",
                                   "--fail", "--cacert", nginx.caPath(), "-o",
                                   work.file("curl-big.bin"), nginx.url() + "/big.bin"});
        bestCurl = std::min(bestCurl, bench::secondsSince(start));
        if (rc != 0) std::fprintf(stderr, "curl failed with %d\n", rc);
        fs::remove(work.file("curl-big.bin"));

        // Both sides start each round without their output file, so neither finds a finished copy
        // from the round before.
        fs::remove_all(work.file("engine-out"));
        core::DownloadEngine engine(6, 3, 60000, {});
        core::DownloadItem item;
        item.url = core::fileUrl(nginx.url(), "big.bin", digest);
        item.relPath = "big.bin";
        item.sha256 = digest;
        item.destDir = work.file("engine-out");
        item.size = kSize;
        engine.add(item);
        // The clock is restarted here, after the engine is built and the item added: only runAll
        // is timed.
        start = std::chrono::steady_clock::now();
        // Adds up over the rounds; one failure in either round makes the exit code 1.
        failures += static_cast<int>(engine.runAll(nullptr).size());
        best = std::min(best, bench::secondsSince(start));
        fs::remove_all(work.file("engine-out"));
    }
    char detail[200];
    // The file is 1024 MiB, so 1024 divided by the seconds is MiB/s: a best time of 2 s prints
    // 512.
    std::snprintf(detail, sizeof detail,
                  "1 GiB, best of %d: engine %.0f MiB/s (download + SHA-256 check + rename), "
                  "curl %.0f MiB/s; engine failures %d",
                  kRounds, 1024 / best, 1024 / bestCurl, failures);
    bench::printRatio("download_large", best, bestCurl, 0.7, detail);
    core::cleanupHttp();
    return failures == 0 ? 0 : 1;
}
