// The real renderer on a private Xvfb display (Mesa's software OpenGL here).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "render/backend.h"
#include "tests/support/xvfb_server.h"
#include "ui/background.h"
#include "ui/draw.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/palette.h"
#include "ui/scale.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "ui/window_icon.h"

#if defined(__SANITIZE_ADDRESS__)
// Mesa's OpenGL driver leaves a few allocations behind when glfwTerminate unloads it, and by
// then its frames cannot even be named. Our own code's leaks are covered by the unit tests.
extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace {

using testsupport::XvfbServer;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// What the window shows at (x, y), top-left origin, once a frame was presented. Mesa keeps the
// back buffer after a swap, so the last frame can be read from it.
Rgb shownAt(int x, int y, int windowHeight) {
    unsigned char p[4] = {};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, windowHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

class RendererTest : public testing::Test {
  protected:
    void SetUp() override {
        // llvmpipe's own render threads add nothing here and only confuse ThreadSanitizer.
        setenv("LP_NUM_THREADS", "0", 0);
        ASSERT_TRUE(xvfb_.running()) << "Xvfb did not start";
        glfwSetErrorCallback([](int code, const char* text) {
            std::fprintf(stderr, "[GLFW] error %d: %s\n", code, text);
        });
        ASSERT_TRUE(glfwInit());
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ui::setUiScale(1.0f);
        ui::loadFonts();
        ui::applyTheme();
    }

    void TearDown() override {
        if (renderer_.backend) {
            renderer_.backend->shutdown();
            renderer_.backend.reset();
        }
        ImGui::DestroyContext();
        if (renderer_.window != nullptr) glfwDestroyWindow(renderer_.window);
        glfwTerminate();
    }

    XvfbServer xvfb_;
    render::Renderer renderer_;
};

TEST_F(RendererTest, DrawsAFrameWithTheThemeFontsAndATexture) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    renderer_ = render::createRenderer("Brevane Launcher", 1280, 720);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    std::cout << out << err;
    ASSERT_NE(renderer_.window, nullptr);
    ASSERT_TRUE(renderer_.backend);
    EXPECT_EQ(out.rfind("[render] OpenGL context = 3.2 Core | GL_VERSION=", 0), 0u) << out;
    EXPECT_NE(out.find("| GLSL=#version 150\n"), std::string::npos) << out;
    EXPECT_EQ(err, "");

    testing::internal::CaptureStderr();
    ui::setWindowIcon(renderer_.window);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    glfwShowWindow(renderer_.window);

    render::IBackend& backend = *renderer_.backend;
    ui::BackgroundAnimation background = ui::loadEmbeddedBackground(backend);
    ASSERT_EQ(background.textures.size(), 1u);
    EXPECT_NE(background.textures[0], 0u);

    std::vector<unsigned char> magenta;
    for (int i = 0; i < 4; ++i)
        magenta.insert(magenta.end(), {255, 0, 255, 255});
    const std::uint64_t swatch = backend.createTexture(magenta.data(), 2, 2);
    ASSERT_NE(swatch, 0u);
    // Wider than any OpenGL texture may be: refused, not crashed.
    std::vector<unsigned char> wide(static_cast<std::size_t>(100000) * 4, 0);
    EXPECT_EQ(backend.createTexture(wide.data(), 100000, 1), 0u);

    for (int frame = 0; frame < 3; ++frame) {
        glfwPollEvents();
        backend.newFrame();
        ImGui::NewFrame();
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        dl->AddImage(ui::textureRef(background.textures[0]), ImVec2(0, 400), ImVec2(640, 720));
        dl->AddImage(ui::textureRef(swatch), ImVec2(600, 100), ImVec2(700, 200));
        dl->AddRectFilled(ImVec2(100, 100), ImVec2(200, 200), IM_COL32(10, 200, 30, 255));
        ui::drawText(dl, ui::FontLarge, ImVec2(300, 20), 0xFFFFFFFF,
                     ui::icon::utf8(ui::icon::Play) +
                         "  Graj \xE2\x80\x93 za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87");
        ImGui::SetNextWindowPos(ImVec2(800, 300));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("##widgets", nullptr, ImGuiWindowFlags_NoDecoration);
        ui::gradientButton("play", ImVec2(836, 432), ImVec2(280, 60), "Play", ui::FontLarge,
                           ui::colour::Accent, ui::colour::AccentDark, true, -1.0);
        ui::progressBar(ImGui::GetWindowDrawList(), ImVec2(836, 520), ImVec2(354, 8), 0.4f,
                        ui::colour::FileBarLeft, ui::colour::FileBarRight);
        ui::iconButton("##close", ImVec2(1248, 0), ImVec2(32, 32), ui::icon::Xmark, ui::FontBody,
                       ui::colour::White, 14.0f, 0xC05555E0);
        ImGui::End();
        ImGui::Render();
        backend.render(ui::colour::ClearColour[0], ui::colour::ClearColour[1],
                       ui::colour::ClearColour[2], ui::colour::ClearColour[3]);
    }
    EXPECT_EQ(shownAt(150, 150, 720), (Rgb{10, 200, 30}));
    EXPECT_EQ(shownAt(650, 150, 720), (Rgb{255, 0, 255}));
    EXPECT_EQ(shownAt(5, 5, 720), (Rgb{11, 11, 11}));
    // The play button's left edge, in the accent colour (43, 212, 192).
    EXPECT_EQ(shownAt(837, 462, 720), (Rgb{43, 212, 192}));

    backend.destroyTexture(swatch);
    ui::releaseBackground(backend, background);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, Direct3DRequestIsIgnoredWithOneLine) {
    setenv("LAUNCHER2_FORCE_DX11", "", 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    renderer_ = render::createRenderer("Brevane Launcher", 640, 360);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("LAUNCHER2_FORCE_DX11");
    ASSERT_TRUE(renderer_.backend);
    EXPECT_EQ(err,
              "[render] LAUNCHER2_FORCE_DX11 ignored: DirectX11 is not available on this "
              "platform, using OpenGL3\n");
    EXPECT_EQ(out.rfind("[render] OpenGL context = ", 0), 0u) << out;
}

}  // namespace
