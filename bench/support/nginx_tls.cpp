/*
 * Makes a throwaway CA and a server certificate with openssl, writes a configuration and runs
 * nginx on a loopback port for as long as the object lives. The constructor works strictly in
 * order, because each step reads files left by the one before: folders, CA, signed certificate,
 * nginx.conf, start, PID. It then polls the port and sets the URL. The destructor relies on the
 * PID read there to stop the server and wait for it to go.
 */
#include "bench/support/nginx_tls.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/bench_util.h"

namespace bench {

namespace {

// Binding to port 0 lets the kernel choose a free port, and getsockname reads the choice back. The
// socket is closed before returning so that nginx can bind the port itself.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(addr.sin_port);
}

// A completed TCP connection is enough; no TLS handshake is tried.
bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out.good()) throw std::runtime_error("cannot write " + path);
}

// Output is discarded, so the exception text is all a caller sees of a failure. That text reads
// argv[1], so argv needs at least two elements.
void mustRun(const std::vector<std::string>& argv) {
    Streams quiet;
    quiet.out = "/dev/null";
    quiet.err = "/dev/null";
    const pid_t pid = spawn(argv, quiet);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error("command failed: " + argv[0] + " " + argv[1]);
    }
}

// A zombie waiting for a reaper counts as gone.
bool alive(int pid) {
    // Signal 0 delivers nothing and only tests that the PID exists. The third field of the stat
    // line is the state: "812 (nginx) Z" yields "Z".
    if (kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, comm, state;
    stat >> pidText >> comm >> state;
    return state != "Z";
}

}  // namespace

// caPath_ and pidPath_ are built from dir_, so dir_ must stay declared before them in the class.
// mkdir makes one level only, so workDir must already exist.
NginxTls::NginxTls(const std::string& workDir, const NginxSite& site)
    : dir_(workDir + "/nginx"),
      docRoot_(workDir + "/www"),
      caPath_(dir_ + "/ca.pem"),
      pidPath_(dir_ + "/nginx.pid") {
    mkdir(dir_.c_str(), 0755);
    mkdir(docRoot_.c_str(), 0755);
    writeText(dir_ + "/server.ext",
              "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n");
    // -nodes leaves the key unencrypted, so neither openssl nor nginx stops to ask for a
    // passphrase.
    mustRun({"openssl",
             "req",
             "-x509",
             "-newkey",
             "ec",
             "-pkeyopt",
             "ec_paramgen_curve:P-256",
             "-nodes",
             "-keyout",
             dir_ + "/ca.key",
             "-out",
             caPath_,
             "-days",
             "2",
             "-subj",
             "/CN=Brevane Bench CA",
             "-addext",
             "basicConstraints=critical,CA:TRUE",
             "-addext",
             "keyUsage=critical,keyCertSign"});
    mustRun({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", dir_ + "/server.key", "-out", dir_ + "/server.csr", "-subj",
             "/CN=localhost"});
    mustRun({"openssl", "x509", "-req", "-in", dir_ + "/server.csr", "-CA", caPath_, "-CAkey",
             dir_ + "/ca.key", "-CAcreateserial", "-out", dir_ + "/server.pem", "-days", "2",
             "-extfile", dir_ + "/server.ext"});

    const int port = freePort();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    std::ostringstream conf;
    // nginx accepts load_module only in the main context and before the events block.
    for (const std::string& module : site.modules)
        conf << "load_module " << module << ";\n";
    conf << "worker_processes 2;\n"
         << "pid " << pidPath_ << ";\n"
         << "error_log " << dir_ << "/error.log warn;\n"
         << "events { worker_connections 1024; }\n"
         << "http {\n";
    if (site.accessLog) {
        conf << "  log_format bench '$status\\t$body_bytes_sent\\t$request_uri';\n"
             << "  access_log " << accessLogPath() << " bench;\n";
    } else {
        conf << "  access_log off;\n";
    }
    // Built-in temporary paths may lie where this user cannot write, so each one is moved below
    // dir_. The high keepalive_requests keeps nginx from closing a reused connection during a long
    // run.
    conf << "  client_body_temp_path " << dir_ << "/body;\n"
         << "  proxy_temp_path " << dir_ << "/proxy;\n"
         << "  fastcgi_temp_path " << dir_ << "/fastcgi;\n"
         << "  uwsgi_temp_path " << dir_ << "/uwsgi;\n"
         << "  scgi_temp_path " << dir_ << "/scgi;\n"
         << "  default_type application/octet-stream;\n"
         << "  keepalive_requests 100000;\n";
    // The caller's block is included inside http, so it must hold directives that are valid there.
    if (site.serverBlock) {
        writeText(dir_ + "/site.conf",
                  site.serverBlock(listen, dir_ + "/server.pem", dir_ + "/server.key"));
        conf << "  include " << dir_ << "/site.conf;\n";
    } else {
        conf << "  server {\n"
             << "    listen " << listen << " ssl;\n"
             << "    ssl_certificate " << dir_ << "/server.pem;\n"
             << "    ssl_certificate_key " << dir_ << "/server.key;\n"
             << "    ssl_protocols TLSv1.2 TLSv1.3;\n"
             << "    root " << docRoot_ << ";\n"
             << "  }\n";
    }
    conf << "}\n";
    writeText(dir_ + "/nginx.conf", conf.str());
    // nginx daemonises; its master's PID is in the pid file.
    mustRun({"nginx", "-p", dir_, "-e", dir_ + "/error.log", "-c", dir_ + "/nginx.conf"});
    std::ifstream pidFile(pidPath_);
    pidFile >> pid_;
    // A missing or empty pid file leaves pid_ at 0.
    if (pid_ <= 0) throw std::runtime_error("nginx wrote no pid file");
    // At most 500 tries with 10 ms pauses, about five seconds, ending at the first accepted
    // connection.
    for (int i = 0; i < 500 && !accepts(port); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    url_ = "https://127.0.0.1:" + std::to_string(port);
}

NginxTls::~NginxTls() {
    // kill with PID 0 would signal this process's own group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // The daemonised master is not a child of this process, so waitpid cannot wait for it; its PID
    // is polled for up to about ten seconds instead.
    for (int i = 0; i < 1000 && alive(pid_); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace bench
