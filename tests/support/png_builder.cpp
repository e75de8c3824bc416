#include "tests/support/png_builder.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace testsupport {
namespace {

void putBe32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void putBe16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t crc(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

}  // namespace

Bytes solidRgba(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                std::uint8_t a) {
    Bytes out;
    out.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i)
        out.insert(out.end(), {r, g, b, a});
    return out;
}

Bytes zlibStored(const Bytes& raw) {
    Bytes out{0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<std::uint8_t>(n));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(~n));
        out.push_back(static_cast<std::uint8_t>(~n >> 8));
        out.insert(out.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBe32(out, (b << 16) | a);
    return out;
}

Bytes rgbaImageData(int width, int height, const Bytes& rgba) {
    Bytes raw;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    if (rgba.size() != row * static_cast<std::size_t>(height)) {
        ADD_FAILURE() << "rgbaImageData: " << rgba.size() << " bytes for " << width << " x "
                      << height << " pixels";
        return {};
    }
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + y * row, rgba.begin() + (y + 1) * row);
    }
    return zlibStored(raw);
}

void appendChunk(Bytes& png, const std::string& type, const Bytes& data) {
    putBe32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    putBe32(png, crc(png.data() + start, png.size() - start));
}

Bytes pngSignature() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
           std::uint8_t colourType) {
    Bytes d;
    putBe32(d, width);
    putBe32(d, height);
    d.insert(d.end(), {bitDepth, colourType, 0, 0, 0});
    return d;
}

Bytes makePng(int width, int height, const Bytes& rgba) {
    Bytes png = pngSignature();
    appendChunk(png, "IHDR", ihdr(width, height));
    appendChunk(png, "IDAT", rgbaImageData(width, height, rgba));
    appendChunk(png, "IEND", {});
    return png;
}

Bytes makeApng(std::uint32_t width, std::uint32_t height, const std::vector<ApngFrameSpec>& frames,
               const Bytes* defaultRgba) {
    Bytes png = pngSignature();
    appendChunk(png, "IHDR", ihdr(width, height));
    Bytes actl;
    putBe32(actl, static_cast<std::uint32_t>(frames.size()));
    putBe32(actl, 0);
    appendChunk(png, "acTL", actl);
    if (defaultRgba != nullptr) {
        appendChunk(png, "IDAT",
                    rgbaImageData(static_cast<int>(width), static_cast<int>(height), *defaultRgba));
    }
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const ApngFrameSpec& f = frames[i];
        Bytes fctl;
        putBe32(fctl, sequence++);
        putBe32(fctl, f.width);
        putBe32(fctl, f.height);
        putBe32(fctl, f.x);
        putBe32(fctl, f.y);
        putBe16(fctl, f.delayNum);
        putBe16(fctl, f.delayDen);
        fctl.push_back(f.disposeOp);
        fctl.push_back(f.blendOp);
        appendChunk(png, "fcTL", fctl);
        const Bytes data =
            rgbaImageData(static_cast<int>(f.width), static_cast<int>(f.height), f.rgba);
        if (i == 0 && defaultRgba == nullptr) {
            appendChunk(png, "IDAT", data);
        } else {
            Bytes fdat;
            putBe32(fdat, sequence++);
            fdat.insert(fdat.end(), data.begin(), data.end());
            appendChunk(png, "fdAT", fdat);
        }
    }
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace testsupport
