#pragma once

#include <cstdint>
#include <string>

// The launcher's one log file. Safe from any thread; never throws and never reports its own
// failures: a log that cannot be opened is given up for the rest of the run.
namespace core {

void logInfo(const std::string& message);
void logWarn(const std::string& message);
void logError(const std::string& message);

inline constexpr std::uint64_t kLogRotateLimit = 5242880;

// Renames logPath() to that name + ".1" (replacing it) when it is larger than limitBytes. Only
// the launcher that holds the single-instance lock calls it, and it does nothing while another
// process writes the log: every process holds logLockPath() shared while it writes the log.
void rotateLog(std::uint64_t limitBytes = kLogRotateLimit);

// Reopens stdout and stderr in append mode on logPath(), both unbuffered; the process counts as
// a writer of the log from then on.
void redirectStdStreams();

namespace detail {
// Closes the log and forgets an earlier open failure, so that the next line opens logPath()
// afresh. Tests use it after pointing the per-user folders elsewhere.
void resetLog();
}  // namespace detail

}  // namespace core
