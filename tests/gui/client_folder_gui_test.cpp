// The launcher and brevane-cli on one client folder, as a cron job beside a player's launcher
// would run them: one pass at a time, whichever started first, and the other says so.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/gui/launcher_fixture.h"
#include "tests/gui/screen_map.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

namespace {

using testsupport::ChildProcess;
using testsupport::waitFor;

using namespace testsupport::screen;

class ClientFolderGuiTest : public testsupport::LauncherGuiTest {
  protected:
    void SetUp() override {
        LauncherGuiTest::SetUp();
        std::filesystem::copy_file(BREVANE_CLI, cli_);
    }

    // Runs brevane-cli to its end: its exit code and the lines it printed.
    std::pair<int, std::vector<std::string>> runCli(ChildProcess& cli) {
        std::vector<std::string> out;
        while (auto line = cli.readLine(60000))
            out.push_back(*line);
        return {cli.wait(60000).value_or(-1000), out};
    }
    // Holds libclient.so's body back, so that the update fetching it holds the folder until the
    // test lets it go, however slow the machine.
    std::shared_ptr<std::atomic<bool>> holdClientFile() {
        testsupport::Fault held;
        held.holdUntil = std::make_shared<std::atomic<bool>>(false);
        server_.setFault("/client/files/libclient.so", held);
        return held.holdUntil;
    }
    std::size_t clientFileRequests() const {
        return server_.requestCount("/client/files/libclient.so");
    }

    const std::string cli_ = root_.file("bin/brevane-cli");
};

TEST_F(ClientFolderGuiTest, LauncherAndCliNeverWorkOnTheClientAtOnce) {
    testsupport::FileSet release = clientRelease();
    publish(release);
    writeConfig();
    auto release1 = holdClientFile();

    // The command line first: the launcher that starts meanwhile is not taken for another
    // instance of itself, but its own update leaves the folder alone.
    ChildProcess cli;
    ASSERT_TRUE(cli.start({cli_, "update"}));
    ASSERT_TRUE(waitFor(60000, [&] { return clientFileRequests() > 0; }));
    ChildProcess launcher;
    ASSERT_TRUE(startLauncher(launcher));
    ASSERT_TRUE(waitForWindow()) << "the launcher runs beside brevane-cli";
    parkPointer();
    EXPECT_TRUE(waitFor(90000, [&] {
        return logText().find("update refused: another update of this client is running") !=
               std::string::npos;
    }));
    EXPECT_TRUE(waitForRect(kMessageX, kMessageY, kMessageW, kMessageH, kRed, 12, 5000))
        << "the refusal is an error line";
    EXPECT_TRUE(waitForPixel(kButtonX, kButtonY, kOrange, 4, 5000)) << "and Retry is offered";
    *release1 = true;
    const auto [cliCode, cliOut] = runCli(cli);
    EXPECT_EQ(cliCode, 0);
    ASSERT_FALSE(cliOut.empty());
    EXPECT_EQ(cliOut.back(), "Client is up to date");

    // Then the launcher first: Retry updates to a new release while brevane-cli is refused.
    release["libclient.so"] = std::string(24 * 1024, 'n');
    publish(release);
    auto release2 = holdClientFile();
    const std::size_t before = clientFileRequests();
    clickWindow(kButtonCentreX, kButtonY);
    ASSERT_TRUE(waitFor(60000, [&] { return clientFileRequests() > before; }));
    ChildProcess refused;
    ASSERT_TRUE(refused.start({cli_, "update"}));
    const auto [code, out] = runCli(refused);
    *release2 = true;
    EXPECT_EQ(code, 75);
    EXPECT_EQ(out, std::vector<std::string>{"Another update of this client is running "
                                            "(brevane-launcher or another brevane-cli); nothing "
                                            "was changed. Try again when it has finished."});
    EXPECT_TRUE(waitForPixel(kButtonX, kButtonY, kTeal, 4, 30000)) << "the launcher's update ends";
    EXPECT_EQ(testsupport::readFile(clientDir() + "/libclient.so"), release.at("libclient.so"));
    launcher.stop();
}

}  // namespace
