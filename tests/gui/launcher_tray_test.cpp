// The real launcher with a tray host on a private session bus: closing hides the window in the
// tray, the icon brings it back, the menu's Quit ends the launcher.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/gui/launcher_fixture.h"
#include "tests/support/private_bus.h"
#include "tests/support/tray_host.h"

namespace {

using testsupport::ChildProcess;
using testsupport::MessagePtr;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr int kQuitItem = 4;

class LauncherTrayTest : public testsupport::LauncherGuiTest {
  protected:
    void SetUp() override {
        LauncherGuiTest::SetUp();
        ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
        ASSERT_TRUE(watcher_.start());
        ASSERT_TRUE(notifications_.start());
        caller_ = testsupport::connectBus(bus_.address());
        ASSERT_TRUE(caller_);
        onBus_ =
            std::make_unique<testsupport::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_.address());
    }

    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
        return testsupport::waitFor(timeoutMs, [&] {
            testsupport::processBus(watcher_.bus());
            testsupport::processBus(notifications_.bus());
            testsupport::processBus(caller_.get());
            return done();
        });
    }

    bool call(MessagePtr m) {
        auto pending = testsupport::sendCall(caller_.get(), m.get());
        return pumpUntil([&] { return pending->done; }) && pending->reply &&
               !sd_bus_message_is_method_error(pending->reply.get(), nullptr);
    }

    testsupport::PrivateBus bus_;
    testsupport::TestWatcher watcher_{bus_.address()};
    testsupport::TestNotificationServer notifications_{bus_.address()};
    testsupport::BusPtr caller_;
    std::unique_ptr<testsupport::ScopedEnv> onBus_;
};

TEST_F(LauncherTrayTest, CloseHidesToTheTrayTheIconShowsItAgainAndQuitEndsTheLauncher) {
    const testsupport::FileSet release = clientRelease();
    publish(release);
    installClient(release);
    writeConfig();
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher));
    const auto window = waitForWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pumpUntil([&] { return !watcher_.registrations().empty(); }))
        << "the launcher registers its tray icon";
    const std::string service = watcher_.registrations().back().service;

    testsupport::clickAt(sx(1264), sy(16));
    EXPECT_TRUE(pumpUntil([&] { return !x_->viewable(*window); })) << "hidden in the tray";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(launcher.wait(0)) << "closing with a tray icon does not end the launcher";

    MessagePtr activate =
        testsupport::newMethodCall(caller_.get(), service, kItemPath, kItemInterface, "Activate");
    sd_bus_message_append(activate.get(), "ii", 0, 0);
    ASSERT_TRUE(call(std::move(activate)));
    EXPECT_TRUE(pumpUntil([&] { return x_->viewable(*window); })) << "a click on the icon";

    MessagePtr quit =
        testsupport::newMethodCall(caller_.get(), service, kMenuPath, kMenuInterface, "Event");
    sd_bus_message_append(quit.get(), "isvu", kQuitItem, "clicked", "i", 0, 0u);
    ASSERT_TRUE(call(std::move(quit)));
    std::optional<int> status;
    pumpUntil([&] { return (status = launcher.wait(0)).has_value(); });
    ASSERT_TRUE(status) << "the menu's Quit ends the launcher";
    EXPECT_EQ(*status, 0);
}

}  // namespace
