/*
 * Gives a test a private launcher installation: a copied executable, an application-data folder of
 * its own and an update server that the test fills. SetUp prepares only the folders and the
 * executable, so a test still has to publish a release and write the configuration before it calls
 * startLauncher. startInstalled does all of that in order and returns once the main button is
 * teal. The Windows process gets its folders through windowsPath, while the test reads and writes
 * the same files by their host paths.
 */
#include "tests/wine-gui/windows_launcher_fixture.h"

#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "core/self_update.h"
#include "tests/gui/screen_map.h"
#include "tests/gui/test_news.h"
#include "tests/support/wait_for.h"
#include "tests/support/wine_run.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Schannel matches a certificate with host names only, never with an address.
std::string localhostUrl(std::string url) {
    const std::string address = "127.0.0.1";
    const std::size_t at = url.find(address);
    // Only the host is swapped, so the port and path stay as they were; a URL without the address
    // comes back unchanged.
    if (at != std::string::npos) url.replace(at, address.size(), "localhost");
    return url;
}

}  // namespace

void WindowsLauncherTest::SetUp() {
    ASSERT_FALSE(windowsBuild().empty());
    x_ = std::make_unique<XDisplay>();
    ASSERT_TRUE(x_->ok()) << "no X display; scripts/test windows starts one for Wine";
    // A launcher left by an earlier test holds the session's mutex: this one would only show it.
    ASSERT_TRUE(waitFor(kPatience, [this] { return !x_->findWindow(kTitle); }))
        << "a launcher from an earlier test is still on screen";
    // copy_file does not create missing parent folders, so bin has to exist before the copy below.
    fs::create_directories(root_.file("appdata"));
    fs::create_directories(root_.file("bin"));
    launcherPath_ = root_.file("bin/brevane-launcher.exe");
    fs::copy_file(windowsBuild() + "/app/brevane-launcher.exe", launcherPath_);
}

// Googletest calls this even when an ASSERT in SetUp gave up early, so the log may not exist yet;
// logText then returns an empty string.
void WindowsLauncherTest::TearDown() {
    if (HasFailure()) std::cout << "launcher.log:\n" << logText();
    x_.reset();
}

void WindowsLauncherTest::writeConfig() {
    const nlohmann::json config = {
        {"UPDATER_URL", localhostUrl(server_.url())},
        {"WEBSITE_URL", "https://www.brevane.example"},
        {"DISCORD_INVITE", "https://discord.brevane.example/invite"},
        {"FACEBOOK_URL", "https://facebook.brevane.example/brevane"},
        {"CLIENTS", {{"Windows", {{"64-bit OpenGL", kGame}}}}},
    };
    // The folder is taken from launcherPath_ at the time of the call, so a test that points
    // launcherPath_ elsewhere must do so first.
    writeFile((fs::path(launcherPath_).parent_path() / "launcher-config.json").string(),
              config.dump(2));
}

FileSet WindowsLauncherTest::clientRelease() const {
    // Large enough that a slowed server shows the progress block for a while.
    std::string library(24 * 1024, '\0');
    // The bytes are the same on each call (7, 138, 13, ...), so a test can compare an installed
    // file with a fresh clientRelease().
    for (std::size_t i = 0; i < library.size(); ++i)
        library[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return {{kGame, windowsTestGame()}, {"brevane.dll", library}};
}

void WindowsLauncherTest::publish(const FileSet& client) {
    updates_.setClient(client);
    updates_.setClientDataRules(clientDataRulesOwning(kGame, "Windows"));
    updates_.setLauncherAssets({});
    updates_.setInstaller(core::kLauncherVersion, "BrevaneLauncherSetup.exe", "installer bytes");
    updates_.setNews(welcomeNews());
}

void WindowsLauncherTest::installClient(const FileSet& files) {
    // Files already in the client folder but not named in the set are left there.
    for (const auto& [path, bytes] : files)
        writeFile(clientDir() + "/" + path, bytes);
}

void WindowsLauncherTest::writeSettings(const core::SettingsValues& values) {
    writeFile(launcherDir() + "/launcher.json", core::serialiseSettings(values));
}

std::string WindowsLauncherTest::clientDir() const {
    return root_.file("appdata/Brevane Games/ZARQ Brevane");
}

std::string WindowsLauncherTest::launcherDir() const {
    return root_.file("appdata/Brevane Games/Brevane Launcher");
}

// Returns an empty string until the launcher has created its log, so tests can poll this from the
// moment they start it.
std::string WindowsLauncherTest::logText() const {
    std::error_code ec;
    if (!fs::exists(launcherDir() + "/launcher.log", ec)) return {};
    return readFile(launcherDir() + "/launcher.log");
}

bool WindowsLauncherTest::startLauncher(ChildProcess& process, const Env& env,
                                        const std::vector<std::string>& args) {
    Env all = {{"APPDATA", windowsPath(root_.file("appdata"))},
               {"BREVANE_CA_BUNDLE", windowsPath(pki_.caPath())}};
    all.insert(all.end(), env.begin(), env.end());
    return process.start(wineCommand(all, launcherPath_, args));
}

// The release is both published and installed, so the launcher has no client file to fetch. An
// empty result means that the start, the window or the teal button failed; the process may be
// running by then and is not stopped here.
std::optional<unsigned long> WindowsLauncherTest::startInstalled(ChildProcess& process,
                                                                 const Env& env) {
    const FileSet release = clientRelease();
    publish(release);
    installClient(release);
    writeConfig();
    if (!startLauncher(process, env)) return std::nullopt;
    const auto window = waitForWindow();
    if (!window) return std::nullopt;
    parkPointer();
    if (!waitForPixel(screen::kButtonX, screen::kButtonY, screen::kTeal, 4)) return std::nullopt;
    return window;
}

// False both for a hidden window and for one that no longer exists. A test that needs the
// launcher's window gone has to ask findWindow instead.
bool WindowsLauncherTest::windowShown() {
    const auto window = x_->findWindow(kTitle);
    return window && x_->viewable(*window);
}

}  // namespace testsupport
