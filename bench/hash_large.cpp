// sha256File over a 1 GiB file against `openssl dgst -sha256` of the same file.
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/support/bench_util.h"
#include "core/sha256.h"

int main() {
    constexpr std::uint64_t kSize = 1ull << 30;
    constexpr int kRounds = 3;

    // The directory and the 1 GiB file in it are removed when main returns, whatever the result.
    bench::WorkDir work;
    const std::string path = work.file("big.bin");
    // The digest is computed from the bytes as they are written, so it checks both readers without
    // depending on either one's file reading.
    const std::string expected = bench::writeRandomFile(path, kSize, 3);

    double best = 1e9, bestOpenssl = 1e9;
    bool agree = true;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        // With -r openssl prints the digest first and the file name after it, so the single
        // extraction below takes just the digest.
        const int rc = bench::run({"openssl", "dgst", "-sha256", "-r", path}, work.file("dgst"));
        bestOpenssl = std::min(bestOpenssl, bench::secondsSince(start));
        std::ifstream out(work.file("dgst"));
        std::string theirs;
        out >> theirs;
        if (rc != 0 || theirs != expected) agree = false;

        start = std::chrono::steady_clock::now();
        const std::string ours = core::sha256File(path);
        best = std::min(best, bench::secondsSince(start));
        if (ours != expected) agree = false;
    }
    char detail[200];
    // The file is 1024 MiB, so 1024 divided by the best seconds is MiB/s: 0.5 s gives 2048.
    std::snprintf(detail, sizeof detail,
                  "1 GiB from the page cache, best of %d: sha256File %.0f MiB/s, openssl %.0f "
                  "MiB/s; digests %s",
                  kRounds, 1024 / best, 1024 / bestOpenssl, agree ? "agree" : "DIFFER");
    bench::printRatio("hash_large", best, bestOpenssl, 0.9, detail);
    return agree ? 0 : 1;
}
