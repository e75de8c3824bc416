/*
 * Gives the benchmarks temporary directories, child processes, test data, timing and a uniform
 * result line. Children go through spawn, which returns a pid that its caller has to reap; run,
 * runMeasured and bytesReadFrom do that themselves and differ in what they collect on the way.
 * Timings are steady-clock seconds, and printRatio sets ours against the reference's.
 */
#include "bench/support/bench_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/log.h"
#include "core/http_client.h"
#include "core/sha256.h"

// Handed to the child in spawn, so variables set with setenv before the call reach it.
extern char** environ;

namespace bench {

namespace fs = std::filesystem;

// mkdtemp replaces the X characters in place, so the string must be writable and holds the real
// path afterwards.
WorkDir::WorkDir() {
    std::string pattern = (fs::temp_directory_path() / "brevane-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // mkdtemp creates the directory with mode 0700; this lets processes of other users enter and
    // read it too.
    chmod(pattern.c_str(), 0755);
    path_ = pattern;
}

WorkDir::~WorkDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    fs::remove_all(path_, ec);
}

// Returns the child's pid without waiting for it, or -1 if it could not be started. An empty
// stream path leaves that descriptor as inherited. argv needs at least the program name, which is
// looked up in PATH.
pid_t spawn(const std::vector<std::string>& argv, const Streams& streams) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The array holds pointers into argv's own strings and must end in a null pointer, as exec
    // expects.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // When out and err name the same file, it is opened twice with separate offsets. O_APPEND then
    // sends each write to the end; without it the two streams would overwrite each other.
    const int writeFlags = O_WRONLY | O_CREAT | (streams.append ? O_APPEND : O_TRUNC);
    if (!streams.in.empty()) {
        posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
    }
    if (!streams.out.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, streams.out.c_str(), writeFlags, 0644);
    }
    if (!streams.err.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, streams.err.c_str(), writeFlags, 0644);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Gives the exit code, or -1 when the program could not be started, could not be waited for or was
// ended by a signal. Its stderr stays this process's own.
int run(const std::vector<std::string>& argv, const std::string& stdoutPath) {
    Streams streams;
    streams.out = stdoutPath;
    const pid_t pid = spawn(argv, streams);
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// A field of /proc/<pid>/io.
std::uint64_t ioField(const std::string& text, const std::string& name) {
    // Skips the name and the two characters ": ": for "rchar: 4096" the number starts 7 characters
    // after the match. A missing field, or an empty text, counts as 0.
    const std::size_t at = text.find(name + ": ");
    return at == std::string::npos
               ? 0
               : std::strtoull(text.c_str() + at + name.size() + 2, nullptr, 10);
}

}  // namespace

Measured runMeasured(const std::vector<std::string>& argv, const Streams& streams) {
    Measured m;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn(argv, streams);
    if (pid < 0) return m;
    // Ended but not yet reaped: its counters can still be read.
    siginfo_t info{};
    // WNOWAIT leaves the child as a zombie, which keeps its /proc entry and lets wait4 below still
    // collect its status and usage. The clock is read straight after, so reading /proc is not
    // timed.
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    m.seconds = secondsSince(start);
    std::ifstream ioFile("/proc/" + std::to_string(pid) + "/io");
    const std::string io((std::istreambuf_iterator<char>(ioFile)),
                         std::istreambuf_iterator<char>());
    m.rchar = ioField(io, "rchar");
    m.readBytes = ioField(io, "read_bytes");
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return m;
    // Linux gives ru_maxrss in KiB.
    m.maxRssBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

// Runs argv under strace and adds up what its read calls returned for files whose path ends in
// suffix. Bytes reached through a mapping make no read call, so mapped tells the caller when the
// sum may not be the whole story.
std::uint64_t bytesReadFrom(const std::vector<std::string>& argv, const std::string& suffix,
                            bool& mapped) {
    WorkDir logs;
    // One log per thread (-ff), so that no call is split across lines by another thread's; -y
    // names each descriptor's file: read(5</path/data.zip>, "PK"..., 65536) = 65536
    std::vector<std::string> traced = {"strace", "-ff",
                                       "-qq",    "-y",
                                       "-e",     "trace=read,pread64,readv,preadv,preadv2,mmap",
                                       "-o",     logs.file("trace")};
    traced.insert(traced.end(), argv.begin(), argv.end());
    Streams quiet;
    quiet.out = "/dev/null";
    const pid_t pid = spawn(traced, quiet);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) throw std::runtime_error("strace failed");
    std::uint64_t bytes = 0;
    mapped = false;
    const std::string named = "</";
    const std::string fileEnd = suffix + ">";
    for (const auto& entry : fs::directory_iterator(logs.path())) {
        std::ifstream log(entry.path());
        for (std::string line; std::getline(log, line);) {
            const std::size_t fileAt = line.find(fileEnd);
            // The line has to contain the suffix right before a ">", with a "</" opening an
            // absolute path ahead of it.
            if (fileAt == std::string::npos || line.find(named) > fileAt) continue;
            // Tested before the comma check below, because mmap takes its descriptor as a later
            // argument and that check would drop the line.
            if (line.compare(0, 5, "mmap(") == 0) {
                mapped = true;
                continue;
            }
            // The descriptor is a read's first argument: nothing but its number before it.
            if (line.find(',') < fileAt) continue;
            // Searched from the end, since the data strace prints may itself contain "= ". A
            // failed call gives -1 and end of file 0; neither adds to the sum.
            const std::size_t equals = line.rfind("= ");
            if (equals == std::string::npos) continue;
            const long long n = std::atoll(line.c_str() + equals + 2);
            if (n > 0) bytes += static_cast<std::uint64_t>(n);
        }
    }
    return bytes;
}

// The same seed and size give the same bytes, and the returned hex digest is of exactly what was
// passed to fwrite.
std::string writeRandomFile(const std::string& path, std::uint64_t size, std::uint32_t seed) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::mt19937_64 rng(seed);
    std::vector<std::uint64_t> block(1 << 16);
    core::Sha256 hash;
    std::uint64_t left = size;
    while (left > 0) {
        for (auto& word : block)
            word = rng();
        // A block is 65536 words of 8 bytes, 512 KiB, so 1 GiB takes 2048 rounds. The last block
        // is cut to what is left when size is no multiple of that.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() * 8));
        std::fwrite(block.data(), 1, n, f);
        hash.update(block.data(), n);
        left -= n;
    }
    std::fclose(f);
    chmod(path.c_str(), 0644);
    return hash.finishHex();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double bestOf(const std::function<void()>& work) {
    double best = 1e9;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    int runs = 0;
    // Both limits must be passed: work of 200 ms runs five times, about 1 s, while work of 1 ms
    // repeats until 500 ms are over. The minimum is kept because interruptions only ever lengthen
    // a run.
    while (runs < 5 || std::chrono::steady_clock::now() < until) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, secondsSince(start));
        ++runs;
    }
    return best;
}

void setUpLauncherEnvironment(const std::string& dir, const std::string& caBundle) {
    setenv("APPDATA", dir.c_str(), 1);
    setenv("BREVANE_CA_BUNDLE", caBundle.c_str(), 1);
    core::initHttp();
}

void printRatio(const std::string& name, double ours, double reference, double goal,
                const std::string& detail) {
    // Times are inverted into a throughput ratio: ours 2 s against a reference of 1 s gives 0.5,
    // and higher is better for ours.
    const double ratio = reference / ours;
    std::printf(
        "%s: ours %.3f s, reference %.3f s, ratio %.3f (our throughput / reference's; "
        "goal >= %.2f, %s)\n  %s\n",
        name.c_str(), ours, reference, ratio, goal, ratio >= goal ? "met" : "NOT met",
        detail.c_str());
    // Pushes the line out at once, so it keeps its place when stdout is a pipe or file that
    // children also write to.
    std::fflush(stdout);
}

}  // namespace bench
