#pragma once

#include <cstdint>
#include <vector>

// Icon images for the tray item and notifications.
namespace platform::trayicon {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// The image itself, then box-filtered copies at 64, 32 and 16 pixels (longer side) where these
// are smaller, so that a host can pick a size instead of scaling the largest one. Nothing for an
// empty or inconsistent image.
std::vector<Image> iconSizes(const std::uint8_t* rgba, int width, int height);

// RGBA bytes as the tray protocol's ARGB32 in network byte order: A, R, G, B per pixel.
std::vector<std::uint8_t> toArgbNetworkOrder(const std::vector<std::uint8_t>& rgba);

}  // namespace platform::trayicon
