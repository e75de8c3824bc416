#include "base/log.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "base/file_util.h"
#include "base/lock_file.h"
#include "base/paths.h"
#include "platform/clock.h"
#include "platform/file_lock.h"

namespace core {

namespace {

struct LogState {
    std::mutex mutex;
    std::FILE* file = nullptr;
    bool openFailed = false;
    // Shared while this process writes the log, so that no one rotates it under the process.
    platform::FileLock writing;
};

LogState& state() {
    static LogState* s = new LogState();  // never freed: threads may log during exit
    return *s;
}

// Taken before the log is opened, so a rotation in between cannot leave this process writing
// the rotated copy. Under the log mutex.
void holdForWriting(LogState& s) {
    if (!s.writing.held()) takeLockFile(s.writing, logLockPath(), LockMode::sharedWait);
}

void writeLine(const char* level, const std::string& message) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.file) {
        if (s.openFailed) return;
        ensureDir(launcherDataDir());
        holdForWriting(s);
        s.file = std::fopen(logPath().c_str(), "ae");  // not inherited by started programs
        if (!s.file) {
            s.openFailed = true;
            return;
        }
    }
    char stamp[32] = "";
    std::tm tm{};
    if (platform::localTime(std::time(nullptr), tm)) {
        std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &tm);
    }
    std::fprintf(s.file, "[%s] [%s] %s\n", stamp, level, message.c_str());
    std::fflush(s.file);
}

}  // namespace

void logInfo(const std::string& message) {
    writeLine("INFO", message);
}
void logWarn(const std::string& message) {
    writeLine("WARN", message);
}
void logError(const std::string& message) {
    writeLine("ERROR", message);
}

void rotateLog(std::uint64_t limitBytes) {
    namespace fs = std::filesystem;
    const std::string path = logPath();
    std::error_code ec;
    if (fs::file_size(fs::u8path(path), ec) <= limitBytes || ec) return;
    platform::FileLock alone;
    // Busy: another process writes it. Unavailable: no one could keep it from being rotated
    // under a writer, so it is not.
    if (takeLockFile(alone, logLockPath(), LockMode::exclusiveNow) != LockResult::taken) return;
    std::uintmax_t size = fs::file_size(fs::u8path(path), ec);
    if (ec || size <= limitBytes) return;
    const std::string rotated = path + ".1";
    fs::remove(fs::u8path(rotated), ec);
    fs::rename(fs::u8path(path), fs::u8path(rotated), ec);
}

void redirectStdStreams() {
    const std::string path = logPath();
    {
        LogState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        holdForWriting(s);
    }
    if (std::freopen(path.c_str(), "a", stdout)) std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (std::freopen(path.c_str(), "a", stderr)) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

namespace detail {

void resetLog() {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    s.openFailed = false;
    s.writing.unlock();
}

}  // namespace detail

}  // namespace core
