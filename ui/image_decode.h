#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ui {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, 8-bit RGBA
};

// Images larger than this on either side are refused.
inline constexpr int kMaxImageSide = 8192;

// Decodes PNG, BMP or JPEG data (told apart by their first bytes) into 8-bit RGBA. Every other
// format, and damaged data, gives false. Images come from the update server, so only these
// three decoders are ever reached.
bool decodeImage(const std::uint8_t* data, std::size_t size, RgbaImage& out);

}  // namespace ui
