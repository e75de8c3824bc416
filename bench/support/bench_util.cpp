#include "bench/support/bench_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/log.h"
#include "core/http_client.h"
#include "core/sha256.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

WorkDir::WorkDir() {
    std::string pattern = (fs::temp_directory_path() / "brevane-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    chmod(pattern.c_str(), 0755);
    path_ = pattern;
}

WorkDir::~WorkDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

pid_t spawn(const std::vector<std::string>& argv, const Streams& streams) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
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

int run(const std::vector<std::string>& argv, const std::string& stdoutPath) {
    Streams streams;
    streams.out = stdoutPath;
    const pid_t pid = spawn(argv, streams);
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

void setUpLauncherEnvironment(const std::string& dir, const std::string& caBundle) {
    setenv("APPDATA", dir.c_str(), 1);
    setenv("BREVANE_CA_BUNDLE", caBundle.c_str(), 1);
    core::initHttp();
}

void printRatio(const std::string& name, double ours, double reference, double goal,
                const std::string& detail) {
    const double ratio = reference / ours;
    std::printf(
        "%s: ours %.3f s, reference %.3f s, ratio %.3f (our throughput / reference's; "
        "goal >= %.2f, %s)\n  %s\n",
        name.c_str(), ours, reference, ratio, goal, ratio >= goal ? "met" : "NOT met",
        detail.c_str());
    std::fflush(stdout);
}

}  // namespace bench
