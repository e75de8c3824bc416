#pragma once

#include <vector>

#include "ui/root_frame.h"
#include "ui/screen_text.h"

// The publisher's links at the top right of the main screen.
namespace ui {

// The panel's height: rows, the gaps between them and the separator when both lists are shown.
float linkPanelContentHeight(std::size_t siteCount, std::size_t socialCount);

// Nothing when both lists are empty. A click opens the link.
void drawLinkPanel(const RootFrame& root, float panelX, const std::vector<LinkEntry>& site,
                   const std::vector<LinkEntry>& social);

}  // namespace ui
