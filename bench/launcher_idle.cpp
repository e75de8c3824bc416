// The launcher at rest under Xvfb: CPU and resident memory over 30 s of idle, and the time from
// start to the first presented frame. References, measured in the same run:
//  - idle CPU against the goal of at most 1 % of one core, and against a bare GLFW + ImGui window
//    of the same size that shows the same background and redraws it every 0.25 s;
//  - start-up and memory against that bare window.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_util.h"
#include "bench/support/nginx_tls.h"
#include "core/sha256.h"
#include "render/backend.h"
#include "ui/background.h"
#include "ui/scale.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kIdleSeconds = 30;
constexpr const char* kClientExe = "BrevaneBenchClient";
// The main button's left edge in screen coordinates: the 1280 x 720 window is centred on the
// 1920 x 1080 screen, and the button starts 36 px in and 632 px down.
constexpr int kProbeX = 320 + 40, kProbeY = 180 + 662;

void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string digestOf(const std::string& bytes) {
    core::Sha256 d;
    d.update(bytes.data(), bytes.size());
    return d.finishHex();
}

// A static update server tree: one client file, no launcher assets, no launcher update.
void publish(const std::string& www) {
    const std::string exe = "#!/bin/sh\nexit 0\n";
    writeText(www + "/client/files/" + kClientExe, exe);
    writeText(www + "/client/manifest.json",
              std::string("{\"") + kClientExe + "\": {\"hash\": \"" + digestOf(exe) +
                  "\", \"size\": " + std::to_string(exe.size()) + "}}");
    writeText(www + "/launcher/client-data.json",
              std::string("{\"client\": {\"common\": [\"data.zip\"], \"Linux\": [\"") + kClientExe +
                  "\"]}, \"userData\": {\"dirs\": [], \"fileExts\": []}, \"ignore\": []}");
    writeText(www + "/launcher/manifest.json", "{}");
    const std::string installer = "installer";
    writeText(www + "/launcher/files/Setup.bin", installer);
    writeText(www + "/installer",
              "{\"version\": \"1.1.28\", \"file\": \"Setup.bin\", \"sha256\": \"" +
                  digestOf(installer) + "\", \"size\": 9}");
    writeText(www + "/launcher/news", "{\"en\": []}");
}

// The same client, already installed: the launcher finds it up to date and rests.
void installClient(const std::string& appData) {
    const std::string path = appData + "/Brevane Games/ZARQ Brevane/" + kClientExe;
    writeText(path, "#!/bin/sh\nexit 0\n");
    chmod(path.c_str(), 0755);
}

// Both output streams into outPath.
pid_t spawn(const std::vector<std::string>& argv, const std::string& outPath) {
    bench::Streams streams;
    streams.out = outPath;
    streams.err = outPath;
    streams.append = true;
    return bench::spawn(argv, streams);
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

// A private X server with a black root window, made the DISPLAY of this process.
class Xvfb {
  public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        const std::string fd = std::to_string(fds[1]);
        pid_ = spawn(
            {"Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-br", "-nolisten", "tcp"},
            "/dev/null");
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~Xvfb() { stop(pid_); }

  private:
    pid_t pid_ = -1;
};

struct Usage {
    double cpuSeconds = 0;
    long rssKiB = 0;
};

Usage usageOf(pid_t pid) {
    Usage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stoull(field);
    }
    u.cpuSeconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) u.rssKiB = std::stol(line.substr(6));
    }
    return u;
}

// Seconds from start until the probe pixel satisfies the predicate; -1 after 30 s.
template <typename Predicate>
double waitForPixel(Display* d, Clock::time_point start, Predicate predicate) {
    while (bench::secondsSince(start) < 30.0) {
        XImage* image =
            XGetImage(d, DefaultRootWindow(d), kProbeX, kProbeY, 1, 1, AllPlanes, ZPixmap);
        if (image != nullptr) {
            const unsigned long p = XGetPixel(image, 0, 0);
            XDestroyImage(image);
            const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                      b = static_cast<int>(p & 0xFF);
            if (predicate(r, g, b)) return bench::secondsSince(start);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1.0;
}

bool drawn(int r, int g, int b) {
    return r + g + b > 30;
}
bool teal(int r, int g, int b) {
    return std::abs(r - 43) < 6 && std::abs(g - 212) < 6 && std::abs(b - 192) < 6;
}

struct Run {
    double firstFrame = -1;  // seconds from spawn
    double ready = -1;       // seconds from spawn until Play shows (launcher only)
    double idleCpuPercent = 0;
    long rssKiB = 0;
};

Run measure(Display* d, const std::vector<std::string>& argv, bool waitForPlay,
            const std::string& outPath) {
    Run run;
    const Clock::time_point start = Clock::now();
    const pid_t pid = spawn(argv, outPath);
    if (pid <= 0) throw std::runtime_error("cannot start " + argv[0]);
    run.firstFrame = waitForPixel(d, start, drawn);
    if (waitForPlay) run.ready = waitForPixel(d, start, teal);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Usage before = usageOf(pid);
    const Clock::time_point idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const Usage after = usageOf(pid);
    run.idleCpuPercent =
        100.0 * (after.cpuSeconds - before.cpuSeconds) / bench::secondsSince(idleStart);
    run.rssKiB = after.rssKiB;
    stop(pid);
    return run;
}

// The reference: a bare window of the launcher's size through the same renderer, showing the
// same built-in background with one grey rectangle where the launcher has its button, drawn
// again on every wake-up (at least every 0.25 s).
int referenceWindow() {
    if (!glfwInit()) return 1;
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ui::setUiScale(1.0f);
    render::Renderer r = render::createRenderer("reference", 1280, 720);
    if (!r.backend) return 1;
    glfwSetWindowPos(r.window, 320, 180);
    ui::BackgroundAnimation background = ui::loadEmbeddedBackground(*r.backend);
    glfwShowWindow(r.window);
    while (!glfwWindowShouldClose(r.window)) {
        r.backend->newFrame();
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        if (!background.textures.empty()) {
            dl->AddImage(reinterpret_cast<ImTextureID>(
                             static_cast<std::uintptr_t>(background.textures.front())),
                         ImVec2(0, 0), ImVec2(1280, 720));
        }
        dl->AddRectFilled(ImVec2(36, 632), ImVec2(316, 692), IM_COL32(70, 70, 70, 255));
        ImGui::Render();
        r.backend->render(11 / 255.0f, 11 / 255.0f, 11 / 255.0f, 1.0f);
        glfwWaitEventsTimeout(0.25);
    }
    return 0;
}

void print(const char* name, double ours, const char* unit, double reference, const char* what) {
    std::printf("%s: launcher %.3f %s, %s %.3f %s, ratio %.2f (launcher / reference)\n", name, ours,
                unit, what, reference, unit, reference > 0 ? ours / reference : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--reference-window") == 0) return referenceWindow();

    bench::WorkDir work;
    bench::NginxTls nginx(work.path());
    publish(nginx.docRoot());
    const std::string bin = work.file("bin");
    fs::create_directories(bin);
    fs::copy_file(BREVANE_LAUNCHER, bin + "/brevane-launcher");
    writeText(bin + "/launcher-config.json",
              "{\"UPDATER_URL\": \"" + nginx.url() +
                  "\", \"WEBSITE_URL\": \"https://www.brevane.example\", \"CLIENTS\": "
                  "{\"Linux\": {\"64-bit\": \"" +
                  kClientExe + "\"}}}");
    installClient(work.file("appdata"));
    fs::create_directories(work.file("runtime"));
    chmod(work.file("runtime").c_str(), 0700);
    setenv("APPDATA", work.file("appdata").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", work.file("runtime").c_str(), 1);
    setenv("BREVANE_CA_BUNDLE", nginx.caPath().c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");

    Xvfb xvfb;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) throw std::runtime_error("cannot open the display");
    // The pointer starts in the middle of the screen, over the news header, whose tooltip keeps
    // the launcher drawing: idle means nobody points at it.
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, 5, 5);
    XSync(d, False);

    std::printf("launcher_idle: %d s of idle each, 1280 x 720 window on a 1920 x 1080 Xvfb\n",
                kIdleSeconds);
    std::fflush(stdout);
    const Run launcher = measure(d, {bin + "/brevane-launcher"}, true, work.file("launcher.out"));
    const Run reference =
        measure(d, {fs::read_symlink("/proc/self/exe").string(), "--reference-window"}, false,
                work.file("reference.out"));
    XCloseDisplay(d);
    if (launcher.firstFrame < 0 || launcher.ready < 0 || reference.firstFrame < 0) {
        std::printf("launcher_idle: a window never showed (see %s)\n", work.path().c_str());
        return 1;
    }

    print("start to first presented frame", launcher.firstFrame, "s", reference.firstFrame,
          "bare window");
    std::printf("start to Play (check against the local server done): %.3f s\n", launcher.ready);
    print("idle CPU", launcher.idleCpuPercent, "% of a core", 1.0, "goal");
    std::printf("  goal <= 1 %% of a core: %s\n",
                launcher.idleCpuPercent <= 1.0 ? "met" : "NOT met");
    print("idle CPU", launcher.idleCpuPercent, "% of a core", reference.idleCpuPercent,
          "bare window redrawn every 0.25 s");
    print("resident memory", launcher.rssKiB / 1024.0, "MiB", reference.rssKiB / 1024.0,
          "bare window");
    return 0;
}
