// The icon scaled into the ARGB pixmaps a StatusNotifier host asks for. Linux only: on Windows
// the system scales the one icon that tray.cpp makes.

#include "platform/linux/tray_icon.h"

#include <algorithm>

namespace platform::trayicon {

namespace {

// Averages colours weighted by their alpha, so transparent pixels do not darken the edges.
Image boxScale(const Image& src, int width, int height) {
    Image out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        const int y0 = y * src.height / height;
        const int y1 = std::max(y0 + 1, (y + 1) * src.height / height);
        for (int x = 0; x < width; ++x) {
            const int x0 = x * src.width / width;
            const int x1 = std::max(x0 + 1, (x + 1) * src.width / width);
            std::uint64_t sum[3] = {0, 0, 0};
            std::uint64_t alpha = 0;
            for (int sy = y0; sy < y1; ++sy) {
                const std::uint8_t* p =
                    &src.rgba[(static_cast<size_t>(sy) * static_cast<size_t>(src.width) +
                               static_cast<size_t>(x0)) *
                              4];
                for (int sx = x0; sx < x1; ++sx, p += 4) {
                    for (int c = 0; c < 3; ++c)
                        sum[c] += std::uint64_t{p[c]} * p[3];
                    alpha += p[3];
                }
            }
            const std::uint64_t count = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
            std::uint8_t* d = &out.rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                                         static_cast<size_t>(x)) *
                                        4];
            for (int c = 0; c < 3; ++c) {
                d[c] = alpha ? static_cast<std::uint8_t>((sum[c] + alpha / 2) / alpha) : 0;
            }
            d[3] = static_cast<std::uint8_t>((alpha + count / 2) / count);
        }
    }
    return out;
}

}  // namespace

std::vector<Image> iconSizes(const std::uint8_t* rgba, int width, int height) {
    std::vector<Image> out;
    if (!rgba || width <= 0 || height <= 0 || width > 4096 || height > 4096) return out;
    Image original;
    original.width = width;
    original.height = height;
    original.rgba.assign(rgba, rgba + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    out.push_back(original);
    const int longest = std::max(width, height);
    for (int side : {64, 32, 16}) {
        if (side >= longest) continue;
        const int w = std::max(1, width * side / longest);
        const int h = std::max(1, height * side / longest);
        out.push_back(boxScale(original, w, h));
    }
    return out;
}

std::vector<std::uint8_t> toArgbNetworkOrder(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out(rgba.size() / 4 * 4);
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        out[i] = rgba[i + 3];
        out[i + 1] = rgba[i];
        out[i + 2] = rgba[i + 1];
        out[i + 3] = rgba[i + 2];
    }
    return out;
}

}  // namespace platform::trayicon
