#include "app/present_filter.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "tests/unit/ui_fixture.h"

namespace {

using testsupport::UiContext;

bool frameWith(UiContext& ui, app::PresentFilter& filter, ImU32 colour, float x) {
    ui.frame([&] {
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x, 10), ImVec2(x + 50, 60), colour);
    });
    return filter.shouldPresent(*ImGui::GetDrawData());
}

TEST(PresentFilter, PresentsOnlyFramesThatDifferFromTheOneShown) {
    UiContext ui;
    app::PresentFilter filter;
    EXPECT_TRUE(frameWith(ui, filter, 0xFF00FF00, 10)) << "the first frame";
    EXPECT_FALSE(frameWith(ui, filter, 0xFF00FF00, 10)) << "unchanged";
    EXPECT_TRUE(frameWith(ui, filter, 0xFF0000FF, 10)) << "another colour";
    EXPECT_TRUE(frameWith(ui, filter, 0xFF0000FF, 11)) << "moved";
    EXPECT_FALSE(frameWith(ui, filter, 0xFF0000FF, 11));
    filter.invalidate();
    EXPECT_TRUE(frameWith(ui, filter, 0xFF0000FF, 11)) << "the window lost its content";
}

}  // namespace
