// What a server document nested to its size limit costs the launcher: an 8 MiB JSON text of
// nothing but nested arrays, read as every server document is read (parseJsonDocument, which
// refuses what is nested more than 64 levels deep), against the plain parse the documents once
// had. Each runs in a child process of its own, so that its peak resident memory is its own.
// Ratio = reference time / ours. Goal: at least 10; memory: ours far below the reference's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/support/bench_util.h"
#include "core/json_document.h"

namespace {

constexpr std::size_t kDocumentBytes = 8 * 1024 * 1024;

struct Run {
    double seconds = 0;
    long peakKiB = 0;
};

// Runs work in a child; its time (best of three) and its peak resident memory.
Run inChild(const std::string& text, const std::function<bool(const std::string&)>& work) {
    Run out;
    out.seconds = 1e9;
    for (int i = 0; i < 3; ++i) {
        int fds[2];
        if (pipe(fds) != 0) std::exit(1);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const auto start = std::chrono::steady_clock::now();
            const bool refused = work(text);
            const double seconds = bench::secondsSince(start);
            if (write(fds[1], &seconds, sizeof seconds) != sizeof seconds) _exit(1);
            _exit(refused ? 0 : 2);
        }
        close(fds[1]);
        double seconds = 0;
        const bool got = read(fds[0], &seconds, sizeof seconds) == sizeof seconds;
        close(fds[0]);
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        if (!got || !WIFEXITED(status)) {
            std::fprintf(stderr, "the child failed\n");
            std::exit(1);
        }
        out.seconds = std::min(out.seconds, seconds);
        out.peakKiB = std::max(out.peakKiB, usage.ru_maxrss);
    }
    return out;
}

}  // namespace

int main() {
    const std::string text =
        std::string(kDocumentBytes / 2, '[') + std::string(kDocumentBytes / 2, ']');
    const Run ours = inChild(
        text, [](const std::string& t) { return core::parseJsonDocument(t).is_discarded(); });
    const Run reference = inChild(text, [](const std::string& t) {
        return !nlohmann::json::parse(t, nullptr, false).is_discarded();
    });
    bench::printRatio("8 MiB of nested arrays", ours.seconds, reference.seconds, 10.0,
                      "peak resident memory: ours " + std::to_string(ours.peakKiB / 1024) +
                          " MiB, reference " + std::to_string(reference.peakKiB / 1024) +
                          " MiB (the text itself: 8 MiB)");
    return 0;
}
