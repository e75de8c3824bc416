// The real brevane-launcher with trusted keys: what the player sees of a refused installer.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "tests/gui/launcher_fixture.h"
#include "tests/gui/screen_map.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ChildProcess;
using testsupport::FakeUpdateServer;
using namespace testsupport::screen;

using SignedLauncherGuiTest = testsupport::LauncherGuiTest;

TEST_F(SignedLauncherGuiTest, AnInstallerNoTrustedKeySignedIsRefusedWhereItsButtonWouldBe) {
    const testsupport::FileSet release = clientRelease();
    publish(release);
    installClient(release);
    const std::string installer = "BrevaneLauncherSetup-9.0.0.run";
    updates_.setInstaller("9.0.0", installer, "#!/bin/sh\necho not the publisher's\n");
    writeConfig();
    // A key that signed nothing on this server: no document is taken, the installed client
    // still plays.
    const std::string configPath = root_.file("bin/launcher-config.json");
    nlohmann::json config = nlohmann::json::parse(testsupport::readFile(configPath));
    config["TRUSTED_KEYS"] = {core::base64Encode(std::string(32, 'k'))};
    testsupport::writeFile(configPath, config.dump(2));

    ChildProcess launcher;
    ASSERT_TRUE(startUntilPlay(launcher));
    // The strip of the install button, across the window.
    ASSERT_TRUE(waitForRect(36, 44, 1208, 40, kRed, 40, 20000)) << "the refusal is shown";
    keepScreenshot("installer-refused.png");
    const auto box = findBox(36, 44, 1208, 40, kRed, 40);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x + box->width / 2, 640, 24) << "centred where the button would be";
    EXPECT_NE(logText().find("launcher-update: installer metadata not signed by a trusted key"),
              std::string::npos);
    EXPECT_EQ(server_.requestCount(FakeUpdateServer::launcherFilePath(installer)), 0u);
    launcher.stop();
}

}  // namespace
