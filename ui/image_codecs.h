#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/image_decode.h"

// The decoders behind decodeImage; each expects data of its own format.
namespace ui::detail {

bool decodePngOrBmp(const std::uint8_t* data, std::size_t size, RgbaImage& out);
bool decodeJpeg(const std::uint8_t* data, std::size_t size, RgbaImage& out);

}  // namespace ui::detail
