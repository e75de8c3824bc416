#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The chunk structure of a PNG or animated PNG, enough to rebuild each animation frame as a
// standalone PNG. Nothing here decodes pixels.
namespace ui {

struct ApngFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint16_t delayNum = 0;
    std::uint16_t delayDen = 0;
    std::uint8_t disposeOp = 0;
    std::uint8_t blendOp = 0;
    std::vector<std::uint8_t> data;  // the frame's IDAT or fdAT payloads, concatenated
};

struct ApngInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Bit depth, colour type, compression, filter and interlace, as in IHDR.
    std::uint8_t header[5] = {};
    bool animated = false;  // an acTL chunk was seen
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> transparency;
    std::vector<ApngFrame> frames;
};

bool hasPngSignature(const std::uint8_t* data, std::size_t size);

// Whether the chunks of a PNG all lie within the data, up to and including IEND.
bool pngChunksComplete(const std::uint8_t* data, std::size_t size);

// Walks the chunks. Empty when the data is not a PNG or a chunk runs past its end. CRCs are not
// checked; the image decoder checks the rebuilt frames.
std::optional<ApngInfo> scanApng(const std::uint8_t* data, std::size_t size);

// The standard PNG CRC-32 of the bytes.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size);

// A standalone PNG of one frame: the frame's size with the file's header bytes, its palette and
// transparency, and the frame's data as one IDAT.
std::vector<std::uint8_t> buildFramePng(const ApngInfo& info, const ApngFrame& frame);

}  // namespace ui
