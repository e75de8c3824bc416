#include "platform/linux/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr char kShowRequest[] = "show\n";
constexpr std::size_t kMaxPending = 16;

struct Pending {
    int fd = -1;
    std::string received;
};

struct Instance {
    int lockFd = -1;
    int listenFd = -1;
    std::vector<Pending> pending;
};

Instance& instance() {
    static Instance s;
    return s;
}

std::string basePath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/brevane-launcher";
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp && tmp[0] == '/' ? tmp : "/tmp";
    return dir + "/brevane-launcher-" + std::to_string(getuid());
}

bool socketAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The sticky bit keeps the runtime folder's periodic clean-up away from files still in use.
constexpr mode_t kPrivateMode = S_ISVTX | S_IRUSR | S_IWUSR;

void startListening(Instance& s) {
    const std::string path = detail::instanceSocketPath();
    sockaddr_un addr;
    if (!socketAddress(path, addr)) return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Only the lock holder binds here, so a socket file left behind is stale.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        chmod(path.c_str(), kPrivateMode) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return;
    }
    s.listenFd = fd;
}

bool fromThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof(cred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// Reads what arrived; true when the connection is finished with (request complete, closed,
// failed or too long).
bool readPending(Pending& p, bool& show) {
    char buf[64];
    for (;;) {
        ssize_t n = read(p.fd, buf, sizeof(buf));
        if (n > 0) {
            p.received.append(buf, static_cast<size_t>(n));
            if (p.received.compare(0, sizeof(kShowRequest) - 1, kShowRequest) == 0) {
                show = true;
                return true;
            }
            if (p.received.size() >= sizeof(kShowRequest) - 1) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

}  // namespace

namespace detail {

std::string instanceLockPath() {
    return basePath() + ".lock";
}
std::string instanceSocketPath() {
    return basePath() + ".sock";
}

}  // namespace detail

bool acquireSingleInstance() {
    static const bool mayRun = [] {
        Instance& s = instance();
        int fd = open(detail::instanceLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                      kPrivateMode);
        if (fd < 0) return true;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool taken = errno == EWOULDBLOCK;
            close(fd);
            return !taken;
        }
        s.lockFd = fd;  // never closed: the kernel drops the lock when the process ends
        startListening(s);
        return true;
    }();
    return mayRun;
}

void activateExistingWindow(const std::string& /*title*/) {
    sockaddr_un addr;
    if (!socketAddress(detail::instanceSocketPath(), addr)) return;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // A first instance that hangs must not hold the second start up for long.
    timeval timeout{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
        send(fd, kShowRequest, sizeof(kShowRequest) - 1, MSG_NOSIGNAL);
    }
    close(fd);
}

bool takeShowRequest() {
    Instance& s = instance();
    if (s.listenFd < 0) return false;
    for (;;) {
        int fd = accept4(s.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        if (!fromThisUser(fd)) {
            close(fd);
            continue;
        }
        if (s.pending.size() >= kMaxPending) {  // silent peers must not pile up
            close(s.pending.front().fd);
            s.pending.erase(s.pending.begin());
        }
        s.pending.push_back(Pending{fd, {}});
    }
    bool show = false;
    for (std::size_t i = 0; i < s.pending.size();) {
        if (readPending(s.pending[i], show)) {
            close(s.pending[i].fd);
            s.pending.erase(s.pending.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return show;
}

}  // namespace platform
