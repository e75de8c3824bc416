#include "ui/image_decode.h"

#include <cstring>

#include "ui/image_codecs.h"

namespace ui {

bool decodeImage(const std::uint8_t* data, std::size_t size, RgbaImage& out) {
    out = RgbaImage{};
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0)
        return detail::decodePngOrBmp(data, size, out);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return detail::decodePngOrBmp(data, size, out);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return detail::decodeJpeg(data, size, out);
    }
    return false;
}

}  // namespace ui
