/*
 * Gives each test a desktop, folders and an update server of its own, then drives the launcher by
 * mouse and judges it by the pixels it draws. SetUp must have run before anything else, because it
 * chooses the client's name that the configuration, the release and the client-data rules share. A
 * test then publishes a release, writes the configuration and starts the launcher; startInstalled
 * does all of this in order. The settings helpers build on openSettings, which leaves the menu's
 * right end in menuRight_ for hasTick and chooseLanguage.
 */
#include "tests/gui/launcher_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/self_update.h"
#include "tests/gui/screen_map.h"
#include "tests/gui/test_news.h"

namespace testsupport {

namespace fs = std::filesystem;

void LauncherGuiTest::SetUp() {
    ASSERT_TRUE(xvfb_.running()) << "Xvfb did not start";
    // A window manager makes minimising and activation work as on a desktop.
    ASSERT_TRUE(windowManager_.start({"/usr/bin/openbox", "--sm-disable"}, "/dev/null"));
    x_ = std::make_unique<XDisplay>();
    ASSERT_TRUE(x_->ok());
    // A started process is not yet a window manager at work; a launcher window that came up before
    // it would be neither placed nor minimised as the tests expect.
    ASSERT_TRUE(waitFor(kPatience, [this] { return x_->windowManagerRunning(); }));

    fs::create_directories(root_.file("appdata"));
    fs::create_directories(root_.file("runtime"));
    fs::create_directories(root_.file("bin"));
    // The XDG rules want the runtime folder open to its owner only.
    chmod(root_.file("runtime").c_str(), 0700);
    appData_ = std::make_unique<ScopedEnv>("APPDATA", root_.file("appdata"));
    // The single-instance lock and socket live here: each test has its own launcher.
    runtimeDir_ = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", root_.file("runtime"));
    // No session bus: no tray icon, so closing the window ends the launcher.
    sessionBus_ = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    caBundle_ = std::make_unique<ScopedEnv>("BREVANE_CA_BUNDLE", pki_.caPath());
    // llvmpipe's render threads only confuse ThreadSanitizer; one thread draws the same frames.
    renderThreads_ = std::make_unique<ScopedEnv>("LP_NUM_THREADS", "0");
    // Mesa leaves allocations behind when the driver unloads at exit; the launcher's own code
    // is checked for leaks by the unit tests.
    leakCheck_ = std::make_unique<ScopedEnv>("LSAN_OPTIONS", "detect_leaks=0");

    // The name ends in that of the temporary folder: a folder /tmp/abc gives BrevaneClient_abc.
    clientExe_ = "BrevaneClient_" + fs::path(root_.path()).filename().string();
    launcherPath_ = root_.file("bin/brevane-launcher");
    fs::copy_file(BREVANE_LAUNCHER, launcherPath_);
    fs::permissions(launcherPath_, fs::perms::owner_all);
}

void LauncherGuiTest::TearDown() {
    // The log lies below root_, a member that outlives TearDown, so it can still be read here. The
    // X connection is closed next, while the X server is still running.
    if (HasFailure()) std::cout << "launcher.log:\n" << logText();
    x_.reset();
    windowManager_.stop();
}

void LauncherGuiTest::writeConfig(const std::string& updaterUrl) {
    nlohmann::json config = {
        {"UPDATER_URL", updaterUrl.empty() ? server_.url() : updaterUrl},
        {"WEBSITE_URL", "https://www.brevane.example"},
        {"DISCORD_INVITE", "https://discord.brevane.example/invite"},
        {"FACEBOOK_URL", "https://facebook.brevane.example/brevane"},
        {"CLIENTS", {{"Linux", {{"64-bit", clientExe_}}}}},
    };
    writeFile(root_.file("bin/launcher-config.json"), config.dump(2));
}

FileSet LauncherGuiTest::clientRelease() const {
    // A payload large enough that a slowed server shows the progress block for a while.
    std::string data(24 * 1024, '\0');
    // The pattern is the same on each call, so two calls of clientRelease() in one test agree. It
    // begins 7, 138, 13 (269 & 0xFF) and, 131 being odd, goes through all 256 byte values before
    // it repeats.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    // In the script $0 is its own path, so the marker is named after the executable with .ran
    // added, and echo ends the recorded arguments with a newline.
    return {
        {clientExe_, "#!/bin/sh\necho \"$@\" > \"$0.ran\"\n"},
        {"libclient.so", data},
    };
}

std::string LauncherGuiTest::clientDir() const {
    return root_.file("appdata/Brevane Games/ZARQ Brevane");
}

void LauncherGuiTest::publish(const FileSet& client) {
    updates_.setClient(client);
    updates_.setClientDataRules(clientDataRulesOwning(clientExe_));
    updates_.setLauncherAssets({});
    // The version comes from the launcher's own constant, so the offer stays equal to the running
    // version when that is raised.
    updates_.setInstaller(core::kLauncherVersion, "BrevaneLauncherSetup.bin", "installer bytes");
    updates_.setNews(welcomeNews());
}

void LauncherGuiTest::installClient(const FileSet& files) {
    for (const auto& [path, bytes] : files) {
        const std::string target = clientDir() + "/" + path;
        writeFile(target, bytes);
        chmod(target.c_str(), 0755);
    }
}

// Returns an empty string while there is no log file yet, so a test may poll it from the moment
// the launcher starts.
std::string LauncherGuiTest::logText() const {
    std::ifstream in(root_.file("appdata/Brevane Games/Brevane Launcher/launcher.log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool LauncherGuiTest::startLauncher(ChildProcess& process, const std::vector<std::string>& args) {
    std::vector<std::string> argv{launcherPath_};
    argv.insert(argv.end(), args.begin(), args.end());
    return process.start(argv);
}

// The installed files are the very bytes that were published, and they are in place before the
// launcher starts, so its first check finds nothing to fetch and goes to Play.
std::optional<unsigned long> LauncherGuiTest::startInstalled(ChildProcess& process) {
    const FileSet release = clientRelease();
    publish(release);
    installClient(release);
    writeConfig();
    return startUntilPlay(process);
}

std::optional<unsigned long> LauncherGuiTest::startUntilPlay(ChildProcess& process) {
    if (!startLauncher(process)) return std::nullopt;
    const auto window = waitForWindow();
    if (!window) return std::nullopt;
    // A pointer left on the button would have it drawn hovered, in a shade the narrow tolerance of
    // 4 might not accept.
    parkPointer();
    if (!waitForPixel(screen::kButtonX, screen::kButtonY, screen::kTeal, 4, kPatience)) {
        return std::nullopt;
    }
    return window;
}

core::SettingsValues LauncherGuiTest::savedSettings() const {
    return core::parseSettings(
        readFile(root_.file("appdata/Brevane Games/Brevane Launcher/launcher.json")));
}

void LauncherGuiTest::clickWindow(int x, int y) {
    const auto around = [&] { return x_->grab(sx(x) - 16, sy(y) - 16, 32, 32).pixels; };
    // Taken before the pointer moves, so that hovering shows up as a difference. The result of the
    // wait is not used: a control that draws no hover is clicked after five seconds all the same.
    const auto before = around();
    xdotool("mousemove " + std::to_string(sx(x)) + " " + std::to_string(sy(y)));
    // Drawn hovered: the launcher renders frames with the pointer here.
    waitFor(5000, [&] { return around() != before; });
    xdotool("click 1");
    // Every input event is followed by a few frames drawn at once; give them time to come.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    parkPointer();
}

bool LauncherGuiTest::settingsShown() {
    return rectHas(screen::kMenuItemX, screen::Language - 8, 40, 16, screen::kWhite, 40);
}

// The white pixels found along the language row give the menu's right end. menuRight_ is written
// only on success, so a failed call leaves the old value.
bool LauncherGuiTest::openSettings() {
    std::optional<Box> row;
    const bool shown = clickUntil(screen::kGearX, screen::kGearY, [&] {
        row = findBox(screen::kMenuItemX, screen::Language - 8, 600, 16, screen::kWhite, 40);
        return row.has_value();
    });
    if (!shown) return false;
    menuRight_ = row->right();
    return true;
}

bool LauncherGuiTest::closeSettings() {
    return clickUntil(700, 200, [&] { return !settingsShown(); });
}

bool LauncherGuiTest::chooseSetting(int y, bool closes) {
    if (!openSettings()) return false;
    if (!closes) {
        // True here means only that the click was made. Whether the row reacted is for the test to
        // find out, with hasTick() or settingsShown().
        clickWindow(screen::kMenuItemX, y);
        return true;
    }
    return clickUntil(screen::kMenuItemX, y, [&] { return !settingsShown(); });
}

// Needs an earlier successful openSettings(), since menuRight_ is 0 until then. With menuRight_ at
// 300 it looks at x from 290 to 304.
bool LauncherGuiTest::hasTick(int y) {
    // White, or faded on a disabled row.
    return rectHas(menuRight_ - 10, y - 8, 14, 16, screen::kWhite, 110);
}

bool LauncherGuiTest::chooseLanguage(int index) {
    if (!openSettings()) return false;
    // Resting on the row is enough to open the submenu, so there is no click. White text in its
    // first row shows that it has been drawn and can take one.
    xdotool("mousemove " + std::to_string(sx(screen::kMenuItemX)) + " " +
            std::to_string(sy(screen::Language)));
    const int x = menuRight_ + 40;
    if (!waitForRect(x, screen::kLanguageRows[0] - 6, 40, 12, screen::kWhite, 40, kPatience)) {
        return false;
    }
    return clickUntil(x, screen::kLanguageRows[index], [&] { return !settingsShown(); });
}

// Call it once per test at most: copy_file throws when the target exists. The process ends by
// itself after 60 seconds, so whatever relies on a running client must be over by then.
void LauncherGuiTest::startFakeClient() {
    const std::string path = root_.file("game/" + clientExe_);
    fs::create_directories(root_.file("game"));
    fs::copy_file("/bin/sleep", path);
    ASSERT_TRUE(fakeClient_.start({path, "60"}));
}

// The process must still exist, or the empty text makes substr throw. Reading starts just behind
// the name, at field 3, hence the loop's first index; 14 and 15 are user and system time in clock
// ticks. At 100 ticks a second, 250 ticks are 2.5 seconds.
double LauncherGuiTest::cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace testsupport
