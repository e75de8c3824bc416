// The second plan of an unchanged install, in the same process, against the first one: it must
// take at most 0.02 of the time and read no file content (every digest from the caches).
//
// Usage: bench_update_plan [looseFiles] [entries] [looseMaxKiB] [entryMaxKiB]
//        (default 10000 5000 1024 256)
// Sizes are spread log-uniformly, loose files from 4 KiB to looseMaxKiB, entries from 1 KiB to
// entryMaxKiB: many small files and a long tail of large ones. The second plan costs one metadata
// query per loose file whatever the sizes; the first costs what it reads, so small files give a
// larger ratio. Bytes read are the process's rchar (/proc/self/io), which also counts reads served
// from the page cache. The files were just written, so the first plan reads them from memory: the
// ratio is the least favourable one.
#include <zip.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "base/file_util.h"
#include "core/client_data_rules.h"
#include "core/digest_cache.h"
#include "core/sha256.h"
#include "core/update_plan.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kLimitRatio = 0.02;

// The process's rchar, and in readLength the bytes this query itself read, which the next query
// will count.
std::uint64_t readChar(std::uint64_t* readLength = nullptr) {
    char text[4096];
    std::size_t length = 0;
    if (std::FILE* f = std::fopen("/proc/self/io", "r")) {
        length = std::fread(text, 1, sizeof(text) - 1, f);
        std::fclose(f);
    }
    text[length] = '\0';
    if (readLength) *readLength = length;
    unsigned long long value = 0;
    return std::sscanf(text, "rchar: %llu", &value) == 1 ? value : 0;
}

// Deterministic bytes from a small alphabet, which deflate shrinks about 1.4 to 1.
// Files are slices of one pool at different offsets.
const std::string& pool() {
    static const std::string bytes = [] {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789 \n{}[]:,";
        std::string out(8u << 20, '\0');
        std::uint32_t seed = 12345;
        for (char& c : out) {
            seed = seed * 1664525u + 1013904223u;
            c = alphabet[(seed >> 16) % (sizeof(alphabet) - 1)];
        }
        return out;
    }();
    return bytes;
}

std::string makeBytes(std::size_t size, std::uint32_t seed) {
    const std::size_t room = pool().size() - size;
    return pool().substr((seed * 2654435761u) % room, size);
}

// Log-uniform between lo and hi bytes, varying from file to file.
std::size_t sizeFor(std::uint32_t i, std::size_t lo, std::size_t hi) {
    const double u = static_cast<double>((i * 2246822519u) >> 8) / (1u << 24);
    return static_cast<std::size_t>(static_cast<double>(lo) *
                                    std::pow(static_cast<double>(hi) / lo, u));
}

std::string digestOf(const std::string& bytes) {
    core::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finishHex();
}

// No flush to disk: ten thousand fsyncs would measure the disk, not the planner.
bool writePlain(const std::string& path, const std::string& bytes) {
    if (!core::ensureParentDir(path)) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

struct Shape {
    int looseFiles = 10000;
    int entries = 5000;
    std::size_t looseMax = 1024 * 1024;
    std::size_t entryMax = 256 * 1024;
};

struct Install {
    std::string clientDir;
    std::string stagingDir;
    std::string zipPath;
    core::Manifest manifest;
    std::uint64_t looseBytes = 0;
    std::uint64_t entryBytes = 0;
};

bool writeInstall(Install& install, const Shape& shape) {
    for (int i = 0; i < shape.looseFiles; ++i) {
        char rel[64];
        std::snprintf(rel, sizeof(rel), "lib/g%02d/libmod%05d.so", i % 100, i);
        const auto n = static_cast<std::uint32_t>(i);
        const std::string bytes = makeBytes(sizeFor(n, 4096, shape.looseMax), n);
        if (!writePlain(core::joinPath(install.clientDir, rel), bytes)) {
            std::fprintf(stderr, "cannot write %s\n", rel);
            return false;
        }
        install.manifest[rel] = {digestOf(bytes), bytes.size()};
        install.looseBytes += bytes.size();
    }

    int error = 0;
    zip_t* archive = zip_open(install.zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        std::fprintf(stderr, "zip_open failed (err=%d)\n", error);
        return false;
    }
    std::vector<std::string> keep;  // libzip reads the buffers at zip_close
    keep.reserve(static_cast<std::size_t>(shape.entries));
    for (int i = 0; i < shape.entries; ++i) {
        char rel[64];
        std::snprintf(rel, sizeof(rel), "things/g%02d/e%05d.dat", i % 100, i);
        const auto n = static_cast<std::uint32_t>(i + shape.looseFiles);
        keep.push_back(makeBytes(sizeFor(n, 1024, shape.entryMax), n));
        zip_source_t* source =
            zip_source_buffer(archive, keep.back().data(), keep.back().size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(archive, rel, source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                                  ZIP_CM_DEFLATE, 1) != 0) {
            std::fprintf(stderr, "zip_file_add %s: %s\n", rel, zip_strerror(archive));
            if (source && index < 0) zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        install.manifest[rel] = {digestOf(keep.back()), keep.back().size()};
        install.entryBytes += keep.back().size();
    }
    if (zip_close(archive) != 0) {
        std::fprintf(stderr, "zip_close: %s\n", zip_strerror(archive));
        zip_discard(archive);
        return false;
    }
    return true;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Run {
    double ms = 0;
    double cpuMs = 0;  // this thread's CPU time: steadier than wall time on a busy machine
    std::uint64_t bytesRead = 0;
    core::UpdatePlan plan;
};

// One plan as an update or a check makes it: the archive's digests, then the plan.
Run planOnce(const Install& install, const core::ClientDataRules& rules) {
    Run run;
    std::uint64_t probeLength = 0;
    const std::uint64_t before = readChar(&probeLength);
    const Clock::time_point start = Clock::now();
    const double cpuStart = threadCpuMs();
    const core::SharedEntryDigests digests = core::cachedDataZipHashes(install.zipPath);
    run.plan = core::buildUpdatePlan("https://updates.example/client/files", install.manifest,
                                     rules, *digests, install.clientDir, install.stagingDir);
    run.cpuMs = threadCpuMs() - cpuStart;
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::uint64_t after = readChar();
    run.bytesRead = after - before - probeLength;
    return run;
}

bool unchanged(const Run& run) {
    return run.plan.downloads.empty() && !run.plan.needMerge;
}

}  // namespace

int main(int argc, char** argv) {
    Shape shape;
    if (argc > 1) shape.looseFiles = std::atoi(argv[1]);
    if (argc > 2) shape.entries = std::atoi(argv[2]);
    if (argc > 3) shape.looseMax = std::strtoull(argv[3], nullptr, 10) * 1024;
    if (argc > 4) shape.entryMax = std::strtoull(argv[4], nullptr, 10) * 1024;
    if (shape.looseFiles < 0 || shape.entries < 0 || shape.looseMax < 4096 ||
        shape.entryMax < 1024 || shape.looseMax > (4u << 20) || shape.entryMax > (4u << 20)) {
        std::fprintf(stderr,
                     "usage: %s [looseFiles] [entries] [looseMaxKiB 4..4096] "
                     "[entryMaxKiB 1..4096]\n",
                     argv[0]);
        return 2;
    }

    char dirTemplate[] = "/tmp/brevane-bench-plan-XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string root = dirTemplate;
    setenv("APPDATA", root.c_str(), 1);  // the log goes there too

    Install install;
    install.clientDir = root + "/client";
    install.stagingDir = install.clientDir + "/.staging";
    install.zipPath = install.clientDir + "/data.zip";
    std::printf("generating %d loose files and a data.zip of %d entries in %s ...\n",
                shape.looseFiles, shape.entries, root.c_str());
    if (!writeInstall(install, shape)) {
        fs::remove_all(root);
        return 2;
    }
    const core::ClientDataRules rules =
        core::parseClientDataRules(std::string(core::embeddedClientDataRules().text()));

    const Run first = planOnce(install, rules);
    const Run second = planOnce(install, rules);
    double laterBest = second.ms;
    for (int i = 0; i < 4; ++i) {
        const Run later = planOnce(install, rules);
        if (later.ms < laterBest) laterBest = later.ms;
    }
    std::error_code ec;
    const std::uint64_t zipBytes = fs::file_size(install.zipPath, ec);
    fs::remove_all(root, ec);

    const double ratio = second.ms / first.ms;
    std::printf(
        "install: %d loose files (%.1f MiB, 4 KiB..%zu KiB), data.zip %d entries (%.1f MiB "
        "packed, %.1f MiB unpacked, 1 KiB..%zu KiB)\n",
        shape.looseFiles, install.looseBytes / 1048576.0, shape.looseMax / 1024, shape.entries,
        zipBytes / 1048576.0, install.entryBytes / 1048576.0, shape.entryMax / 1024);
    std::printf("first plan  (hashes everything): %9.2f ms (cpu %9.2f ms), %12llu bytes read\n",
                first.ms, first.cpuMs, static_cast<unsigned long long>(first.bytesRead));
    std::printf("second plan (same process)     : %9.2f ms (cpu %9.2f ms), %12llu bytes read\n",
                second.ms, second.cpuMs, static_cast<unsigned long long>(second.bytesRead));
    std::printf("best of 4 further plans        : %9.2f ms\n", laterBest);
    std::printf("ratio second/first             : %9.4f (cpu %.4f; limit %.2f)\n", ratio,
                second.cpuMs / first.cpuMs, kLimitRatio);

    bool ok = true;
    if (!unchanged(first) || !unchanged(second)) {
        std::printf("FAIL: an unchanged install was planned with work to do\n");
        ok = false;
    }
    if (ratio > kLimitRatio) {
        std::printf("FAIL: the second plan took more than %.2f of the first\n", kLimitRatio);
        ok = false;
    }
    if (second.bytesRead != 0) {
        std::printf("FAIL: the second plan read file content\n");
        ok = false;
    }
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
