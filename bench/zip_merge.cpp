// data.zip merge against Info-ZIP `zip` updating the same entries in a copy of the archive:
// wall time (median of the runs) and peak memory of each, for archives of several sizes.
//
//   bench_zip_merge [--dir DIR] [--sizes MIB,MIB,...] [--entries N] [--runs N]
//
// DIR (default /var/tmp/brevane-bench-zip) keeps the generated archives for later runs.
// Both sides run as processes on a fresh copy of the archive, with no dirty pages left; the
// merge's time includes its flush to disk, zip's does not ("zip+sync" adds a sync after it).
// Goals: merge time at most 1.2 times zip's, merge peak memory at most 64 MiB at every size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_util.h"
#include "core/zip_merge.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1048576.0;
constexpr double kTimeGoal = 1.2;
constexpr double kMemoryGoalMiB = 64.0;

struct Options {
    std::string dir = "/var/tmp/brevane-bench-zip";
    std::vector<int> sizesMiB = {256, 1024};
    int entries = 5000;
    int runs = 3;
};

// Mixed content: 4 KiB blocks, each either random bytes or text-like lines, so deflate has
// real work and the archive is neither trivially small nor incompressible.
void fillContent(std::string& out, std::size_t size, std::mt19937_64& rng) {
    static const char* words[] = {"sprite", "outfit", "creature", "tile",  "ground", "wall",
                                  "item",   "effect", "missile",  "light", "=",      "{",
                                  "}",      "0x",     "layer",    "frame", "\n",     "\t"};
    out.clear();
    out.reserve(size);
    while (out.size() < size) {
        const std::size_t block = std::min<std::size_t>(4096, size - out.size());
        if (rng() & 1) {
            for (std::size_t i = 0; i < block; i += 8) {
                std::uint64_t v = rng();
                out.append(reinterpret_cast<const char*>(&v), std::min<std::size_t>(8, block - i));
            }
        } else {
            const std::size_t end = out.size() + block;
            while (out.size() < end) {
                out += words[rng() % (sizeof(words) / sizeof(words[0]))];
                out += ' ';
                if (rng() % 3 == 0) out += std::to_string(rng() % 1000000) + ' ';
            }
            out.resize(end);
        }
    }
}

bool writeWhole(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return f.good();
}

// Compressed size / content size of a sample, deflated at level 1 the way data.zip is.
double sampleRatio() {
    std::mt19937_64 rng(7);
    std::string sample;
    fillContent(sample, 8 << 20, rng);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, nullptr);
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, nullptr);
    zip_int64_t i =
        zip_file_add(za, "s", zip_source_buffer(za, sample.data(), sample.size(), 0), 0);
    zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 1);
    zip_close(za);
    zip_stat_t st;
    zip_source_stat(src, &st);
    zip_source_free(src);
    return static_cast<double>(st.size) / sample.size();
}

struct RunResult {
    int exitCode = -1;
    double seconds = 0;
    long maxRssKiB = 0;
};

// Runs argv (stdin from stdinPath when given) and waits for it.
RunResult runProcess(const std::vector<std::string>& argv, const std::string& stdinPath = {}) {
    bench::Streams streams;
    streams.in = stdinPath;
    RunResult r;
    const auto start = Clock::now();
    const pid_t pid = bench::spawn(argv, streams);
    if (pid < 0) return r;
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.maxRssKiB = usage.ru_maxrss;
    return r;
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream f(path);
    for (std::string line; std::getline(f, line);)
        out.push_back(line);
    return out;
}

long peakRssKiB() {
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// The child side: one merge, then "seconds peakKiB" into resultPath (the merge alone).
int mergeChild(const std::string& dataZip, const std::string& staging, const std::string& list,
               const std::string& resultPath) {
    core::MergeRequest request{dataZip, staging, readLines(list)};
    const auto start = Clock::now();
    std::string error;
    const bool ok = core::zip_merge(request, &error);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "merge failed: %s\n", error.c_str());
        return 1;
    }
    std::ofstream(resultPath) << seconds << ' ' << peakRssKiB() << '\n';
    return 0;
}

struct DataSet {
    std::string root;
    std::string dataZip;
    std::string staging;
    std::string entryList;
    std::string changedList;
    std::size_t changed = 0;
};

// Builds (or reuses) the archive of about sizeMiB MiB and its staged changes.
bool prepare(const Options& opt, int sizeMiB, double ratio, DataSet& ds) {
    ds.root = opt.dir + "/" + std::to_string(sizeMiB) + "m-" + std::to_string(opt.entries);
    ds.dataZip = ds.root + "/data.zip";
    ds.staging = ds.root + "/staging";
    ds.entryList = ds.root + "/entries.txt";
    ds.changedList = ds.root + "/changed.txt";
    const std::string ready = ds.root + "/ready";
    if (fs::exists(ready)) {
        ds.changed = readLines(ds.changedList).size();
        return true;
    }
    fs::remove_all(ds.root);
    fs::create_directories(ds.root);
    const std::string content = ds.root + "/content";
    const double contentBytes = sizeMiB * kMiB / ratio;
    const double mean = contentBytes / opt.entries;
    std::mt19937_64 rng(static_cast<unsigned>(sizeMiB));
    std::vector<std::string> names;
    for (int i = 0; i < opt.entries; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "things/set%02d/item%05d.dat", i % 40, i);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    std::ofstream entries(ds.entryList), changed(ds.changedList);
    std::string bytes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto size = static_cast<std::size_t>(mean * (0.25 + 1.5 * (rng() % 1000) / 1000.0));
        fillContent(bytes, size, rng);
        if (!writeWhole(content + "/" + names[i], bytes)) return false;
        entries << names[i] << '\n';
        if (i % 100 == 50) {  // 1 % of the entries change
            fillContent(bytes, size + rng() % 4096, rng);
            if (!writeWhole(ds.staging + "/" + names[i], bytes)) return false;
            changed << names[i] << '\n';
            ++ds.changed;
        }
    }
    entries.close();
    changed.close();
    std::printf("  building %s with zip -1 ...\n", ds.dataZip.c_str());
    std::fflush(stdout);
    const std::string build =
        "cd '" + content + "' && zip -q -1 -X -D '" + ds.dataZip + "' -@ < '" + ds.entryList + "'";
    if (std::system(build.c_str()) != 0) return false;
    fs::remove_all(content);
    std::ofstream(ready) << "ok\n";
    return true;
}

bool verifyMerged(const DataSet& ds, std::size_t expectedEntries) {
    int err = 0;
    zip_t* za = zip_open(ds.dataZip.c_str(), ZIP_RDONLY, &err);
    if (!za) return false;
    bool ok = static_cast<std::size_t>(zip_get_num_entries(za, 0)) == expectedEntries;
    for (const std::string& name : readLines(ds.changedList)) {
        zip_stat_t st;
        ok = ok && zip_stat(za, name.c_str(), 0, &st) == 0 &&
             st.size == fs::file_size(ds.staging + "/" + name);
    }
    zip_discard(za);
    return ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Copies the pristine archive to dest and writes everything out, so each run starts alike.
void freshCopy(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    sync();
}

struct SizeResult {
    int sizeMiB = 0;
    double archiveMiB = 0;
    double mergeSeconds = 0, zipSeconds = 0, zipFlushSeconds = 0;
    double mergePeakMiB = 0, zipPeakMiB = 0;
};

bool measure(const Options& opt, const std::string& self, const DataSet& ds, SizeResult& out) {
    const std::size_t entryCount = readLines(ds.entryList).size();
    const std::string work = ds.root + "/work/data.zip";
    const std::string ref = ds.root + "/ref/data.zip";
    const std::string result = ds.root + "/work/result.txt";
    std::vector<double> merges, zips, zipFlushes;
    double mergePeak = 0, zipPeak = 0;
    for (int run = 0; run < opt.runs; ++run) {
        for (int side = 0; side < 2; ++side) {
            if ((side + run) % 2 == 0) {
                freshCopy(ds.dataZip, work);
                fs::remove(result);
                RunResult r =
                    runProcess({self, "--merge-child", work, ds.staging, ds.entryList, result});
                std::istringstream in(readLines(result).empty() ? "" : readLines(result)[0]);
                double seconds = 0;
                long peakKiB = 0;
                in >> seconds >> peakKiB;
                if (r.exitCode != 0 || peakKiB <= 0) return false;
                merges.push_back(r.seconds);  // process start to end, as for zip
                mergePeak = std::max(mergePeak, peakKiB / 1024.0);
            } else {
                freshCopy(ds.dataZip, ref);
                const std::string staging = ds.staging;
                RunResult r = runProcess(
                    {"sh", "-c", "cd '" + staging + "' && exec zip -q -1 -X '" + ref + "' -@"},
                    ds.changedList);
                const auto flushStart = Clock::now();
                sync();
                const double flush =
                    std::chrono::duration<double>(Clock::now() - flushStart).count();
                if (r.exitCode != 0) return false;
                zips.push_back(r.seconds);
                zipFlushes.push_back(r.seconds + flush);
                zipPeak = std::max(zipPeak, r.maxRssKiB / 1024.0);
            }
        }
    }
    DataSet merged = ds;
    merged.dataZip = work;
    if (!verifyMerged(merged, entryCount)) {
        std::fprintf(stderr, "merged archive does not hold the expected entries\n");
        return false;
    }
    out.archiveMiB = fs::file_size(ds.dataZip) / kMiB;
    out.mergeSeconds = median(merges);
    out.zipSeconds = median(zips);
    out.zipFlushSeconds = median(zipFlushes);
    out.mergePeakMiB = mergePeak;
    out.zipPeakMiB = zipPeak;
    return true;
}

std::vector<int> parseSizes(const std::string& text) {
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        out.push_back(std::atoi(part.c_str()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--merge-child") == 0) {
        return mergeChild(argv[2], argv[3], argv[4], argv[5]);
    }
    Options opt;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--dir")
            opt.dir = argv[i + 1];
        else if (key == "--sizes")
            opt.sizesMiB = parseSizes(argv[i + 1]);
        else if (key == "--entries")
            opt.entries = std::atoi(argv[i + 1]);
        else if (key == "--runs")
            opt.runs = std::max(1, std::atoi(argv[i + 1]));
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    fs::create_directories(opt.dir);
    opt.dir = fs::canonical(opt.dir).string();
    setenv("APPDATA", (opt.dir + "/appdata").c_str(), 1);  // the merge's log lines go there

    // Per size: about 1.5 times the archive while generating, then four copies during a run.
    double needMiB = 0;
    for (int size : opt.sizesMiB) {
        if (!fs::exists(opt.dir + "/" + std::to_string(size) + "m-" + std::to_string(opt.entries) +
                        "/ready")) {
            needMiB += size * 2.5;
        }
        needMiB += size * 4.0;
    }
    std::system(("df -h '" + opt.dir + "'").c_str());
    const double freeMiB = fs::space(opt.dir).available / kMiB;
    if (freeMiB < needMiB) {
        std::fprintf(stderr, "not enough free space in %s: %.0f MiB free, about %.0f MiB needed\n",
                     opt.dir.c_str(), freeMiB, needMiB);
        return 1;
    }

    const double ratio = sampleRatio();
    std::printf("content compresses to %.2f of its size at deflate level 1\n", ratio);
    std::vector<SizeResult> results;
    for (int size : opt.sizesMiB) {
        std::printf("archive of ~%d MiB, %d entries:\n", size, opt.entries);
        std::fflush(stdout);
        DataSet ds;
        SizeResult r;
        r.sizeMiB = size;
        if (!prepare(opt, size, ratio, ds) || !measure(opt, self, ds, r)) {
            std::fprintf(stderr, "benchmark failed for %d MiB\n", size);
            return 1;
        }
        std::printf("  %zu changed entries, %d runs each (median)\n", ds.changed, opt.runs);
        results.push_back(r);
    }

    bool allMet = true;
    std::printf("\n%-10s %9s %9s %9s %7s %12s %11s %11s\n", "archive", "merge s", "zip s",
                "zip+sync", "ratio", "ratio(sync)", "merge peak", "zip peak");
    for (const SizeResult& r : results) {
        const double ratio = r.mergeSeconds / r.zipSeconds;
        const double ratioSync = r.mergeSeconds / r.zipFlushSeconds;
        std::printf("%6.0f MiB %9.2f %9.2f %9.2f %7.2f %12.2f %7.1f MiB %7.1f MiB\n", r.archiveMiB,
                    r.mergeSeconds, r.zipSeconds, r.zipFlushSeconds, ratio, ratioSync,
                    r.mergePeakMiB, r.zipPeakMiB);
        allMet = allMet && ratio <= kTimeGoal && r.mergePeakMiB <= kMemoryGoalMiB;
    }
    std::printf("\ngoals: time ratio <= %.1f, merge peak <= %.0f MiB: %s\n", kTimeGoal,
                kMemoryGoalMiB, allMet ? "met" : "NOT met");
    return 0;
}
