#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds small PNG and animated PNG files in memory, for decoder tests. The image data is stored
// uncompressed inside a valid zlib stream.
namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// width * height RGBA pixels all of one colour.
Bytes solidRgba(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                std::uint8_t a);

// A zlib stream of stored (uncompressed) blocks holding raw.
Bytes zlibStored(const Bytes& raw);

// The IDAT payload of an 8-bit RGBA image: each row behind filter byte 0, in a zlib stream.
Bytes rgbaImageData(int width, int height, const Bytes& rgba);

// Appends one chunk (length, type, data, CRC-32) to png.
void appendChunk(Bytes& png, const std::string& type, const Bytes& data);

Bytes pngSignature();
Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth = 8,
           std::uint8_t colourType = 6);

// A plain 8-bit RGBA PNG.
Bytes makePng(int width, int height, const Bytes& rgba);

struct ApngFrameSpec {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint16_t delayNum = 1;
    std::uint16_t delayDen = 10;
    std::uint8_t disposeOp = 0;
    std::uint8_t blendOp = 0;
    Bytes rgba;  // width * height * 4
};

// An 8-bit RGBA APNG of the canvas size. The first frame's data goes into IDAT, the others into
// fdAT. With a separate default image, an IDAT of defaultRgba (canvas size) comes before the
// first fcTL and every frame is stored in fdAT.
Bytes makeApng(std::uint32_t width, std::uint32_t height, const std::vector<ApngFrameSpec>& frames,
               const Bytes* defaultRgba = nullptr);

}  // namespace testsupport
