#include "platform/linux/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "base/log.h"

extern char** environ;

namespace platform {

namespace {

// Waits for the child on a thread of its own, so the child never lingers as a zombie and no other
// part of the launcher has to reap it (a process-wide SIGCHLD policy would break theirs).
void reapInBackground(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays a zombie until the launcher exits; it still runs.
    }
}

int spawnChild(const std::string& exe, const std::string& workDir,
               const std::vector<std::string>& args, bool searchPath) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    if (int err = posix_spawn_file_actions_init(&actions)) return err;
    posix_spawnattr_t attr;
    if (int err = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        return err;
    }

    // Detached like a process without a console: no terminal streams, none of the launcher's
    // descriptors (the single-instance lock, the log, sockets), default signal handling (the
    // launcher ignores SIGPIPE) and nothing blocked.
    int err = 0;
    const int nullFlags[] = {O_RDONLY, O_WRONLY, O_WRONLY};
    for (int fd = 0; fd < 3 && !err; ++fd) {
        err = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", nullFlags[fd], 0);
    }
    if (!err && !workDir.empty()) {
        err = posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    }
    if (!err) err = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    if (!err) err = posix_spawnattr_setsigmask(&attr, &none);
    if (!err) err = posix_spawnattr_setsigdefault(&attr, &all);
    if (!err) {
        err = posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    pid_t pid = -1;
    if (!err) {
        err = searchPath ? posix_spawnp(&pid, exe.c_str(), &actions, &attr, argv.data(), environ)
                         : posix_spawn(&pid, exe.c_str(), &actions, &attr, argv.data(), environ);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (!err) reapInBackground(pid);
    return err;
}

bool spawnLogged(const std::string& exe, const std::string& workDir,
                 const std::vector<std::string>& args, bool searchPath) {
    if (int err = spawnChild(exe, workDir, args, searchPath)) {
        core::logWarn("spawnDetached failed: " + exe + " (err=" + std::to_string(err) + ")");
        return false;
    }
    return true;
}

std::string lowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string baseName(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool readSmallFile(const std::string& path, std::string& out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) < 0 && errno == EINTR) {
    }
    close(fd);
    if (n < 0) return false;
    out.assign(buf, static_cast<size_t>(n));
    return true;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The kernel keeps only this many characters of a process name in comm.
constexpr std::size_t kCommLength = 15;

// names are lower case. The executable link names the file itself, also after it was deleted or
// replaced on disk. Without it (another user's process, a zombie) comm and argv[0] stand in.
bool processMatches(const std::string& dir, const std::vector<std::string>& names) {
    char buf[PATH_MAX];
    ssize_t n = readlink((dir + "/exe").c_str(), buf, sizeof(buf));
    if (n > 0 && static_cast<size_t>(n) < sizeof(buf)) {
        std::string target(buf, static_cast<size_t>(n));
        static const std::string deleted = " (deleted)";
        if (endsWith(target, deleted)) target.resize(target.size() - deleted.size());
        return contains(names, lowerAscii(baseName(target)));
    }

    std::string stat;
    if (!readSmallFile(dir + "/stat", stat)) return false;  // gone meanwhile
    std::string::size_type paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size()) {
        char state = stat[paren + 2];
        if (state == 'Z' || state == 'X') return false;  // exited, only not yet reaped
    }

    std::string cmdline;
    readSmallFile(dir + "/cmdline", cmdline);
    std::string argv0 = lowerAscii(baseName(cmdline.substr(0, cmdline.find('\0'))));
    if (!argv0.empty() && contains(names, argv0)) return true;

    std::string comm;
    if (!readSmallFile(dir + "/comm", comm)) return false;
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    comm = lowerAscii(comm);
    for (const std::string& name : names) {
        if (name.size() <= kCommLength) {
            if (comm == name) return true;
        } else if (argv0.empty() && comm == name.substr(0, kCommLength)) {
            // A truncated name only counts when argv[0] cannot tell a longer name apart.
            return true;
        }
    }
    return false;
}

}  // namespace

bool spawnDetached(const std::string& exe, const std::string& workDir,
                   const std::vector<std::string>& args) {
    return spawnLogged(exe, workDir, args, false);
}

bool spawnDetachedFromPath(const std::string& program, const std::vector<std::string>& args) {
    return spawnLogged(program, std::string(), args, true);
}

bool isProcessRunning(const std::vector<std::string>& names) {
    return detail::isProcessRunningIn("/proc", names);
}

namespace detail {

bool isProcessRunningIn(const std::string& procRoot, const std::vector<std::string>& names) {
    std::vector<std::string> wanted;
    for (const std::string& name : names) {
        if (!name.empty()) wanted.push_back(lowerAscii(name));
    }
    if (wanted.empty()) return false;

    DIR* proc = opendir(procRoot.c_str());
    if (!proc) return false;
    bool found = false;
    while (!found) {
        dirent* entry = readdir(proc);
        if (!entry) break;
        const char* name = entry->d_name;
        if (*name == '\0' || !std::all_of(name, name + std::char_traits<char>::length(name),
                                          [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        found = processMatches(procRoot + "/" + name, wanted);
    }
    closedir(proc);
    return found;
}

}  // namespace detail

}  // namespace platform
