#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Small helpers shared by the benchmark programs.
namespace bench {

// A fresh folder under the temporary folder (world-readable, so an nginx worker can serve from
// it), removed with its content.
class WorkDir {
  public:
    WorkDir();
    ~WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Files for a started program's standard streams; an empty path leaves that stream as it is.
struct Streams {
    std::string in;
    std::string out;
    std::string err;
    bool append = false;  // out and err are appended to instead of replaced
};

// Starts argv[0] (searched in PATH) with the arguments; -1 when it could not be started.
pid_t spawn(const std::vector<std::string>& argv, const Streams& streams = {});

// Runs argv[0] (searched in PATH) with the arguments, stdout into stdoutPath when given, and
// returns its exit status (-1 when it could not be started or did not exit normally).
int run(const std::vector<std::string>& argv, const std::string& stdoutPath = "");

// What a program took, from start to exit.
struct Measured {
    int exitCode = -1;  // -1: it could not be started or did not exit normally
    double seconds = 0;
    std::uint64_t maxRssBytes = 0;  // its peak resident memory, or that of a child it waited for
    std::uint64_t rchar = 0;        // bytes it read through read calls: files, pipes, sockets
    std::uint64_t readBytes = 0;    // bytes it made the kernel fetch from storage
};

// Runs argv[0] (searched in PATH) to its end and measures it.
Measured runMeasured(const std::vector<std::string>& argv, const Streams& streams = {});

// Runs argv[0] under strace and counts the bytes it read from files whose path ends with
// suffix; mapped tells whether it mapped such a file into memory instead (0 bytes would then
// say nothing). strace sees every read system call: no preloaded library can miss one.
std::uint64_t bytesReadFrom(const std::vector<std::string>& argv, const std::string& suffix,
                            bool& mapped);

// Writes size pseudo-random bytes (a fixed function of seed) and returns their SHA-256.
std::string writeRandomFile(const std::string& path, std::uint64_t size, std::uint32_t seed);

double secondsSince(std::chrono::steady_clock::time_point start);

// Best time of one call of work, in seconds, over enough repetitions (at least five) to last
// about half a second.
double bestOf(const std::function<void()>& work);

// Points APPDATA at dir and initialises the HTTP layer, so the launcher code logs in there.
void setUpLauncherEnvironment(const std::string& dir, const std::string& caBundle);

// "name: ours X s, reference Y s, ratio R (goal >= G, met|NOT met)"; ratio = reference / ours
// times, i.e. our throughput over the reference's.
void printRatio(const std::string& name, double ours, double reference, double goal,
                const std::string& detail);

}  // namespace bench
