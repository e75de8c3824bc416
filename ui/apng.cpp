#include "ui/apng.h"

#include <array>
#include <cstring>

namespace ui {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

bool isType(const std::uint8_t* p, const char (&type)[5]) {
    return std::memcmp(p, type, 4) == 0;
}

const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void putChunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data,
              std::size_t size) {
    putBe32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    putBe32(out, crc32(out.data() + start, out.size() - start));
}

}  // namespace

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    const auto& table = crcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool hasPngSignature(const std::uint8_t* data, std::size_t size) {
    return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

bool pngChunksComplete(const std::uint8_t* data, std::size_t size) {
    if (!hasPngSignature(data, size)) return false;
    for (std::size_t at = 8; size - at >= 12;) {
        const std::size_t length = be32(data + at);
        if (length > size - at - 12) return false;
        if (isType(data + at + 4, "IEND")) return true;
        at += 12 + length;
    }
    return false;
}

std::optional<ApngInfo> scanApng(const std::uint8_t* data, std::size_t size) {
    if (!hasPngSignature(data, size)) return std::nullopt;
    ApngInfo info;
    std::size_t at = 8;
    while (size - at >= 12) {
        const std::size_t length = be32(data + at);
        const std::uint8_t* type = data + at + 4;
        if (length > size - at - 12) return std::nullopt;
        const std::uint8_t* body = data + at + 8;
        at += 12 + length;

        if (isType(type, "IHDR") && length == 13) {
            info.width = be32(body);
            info.height = be32(body + 4);
            std::memcpy(info.header, body + 8, 5);
        } else if (isType(type, "acTL") && length == 8) {
            info.animated = true;
        } else if (isType(type, "PLTE")) {
            info.palette.assign(body, body + length);
        } else if (isType(type, "tRNS")) {
            info.transparency.assign(body, body + length);
        } else if (isType(type, "fcTL") && length == 26) {
            ApngFrame frame;
            frame.width = be32(body + 4);
            frame.height = be32(body + 8);
            frame.x = be32(body + 12);
            frame.y = be32(body + 16);
            frame.delayNum = be16(body + 20);
            frame.delayDen = be16(body + 22);
            frame.disposeOp = body[24];
            frame.blendOp = body[25];
            info.frames.push_back(std::move(frame));
        } else if (isType(type, "IDAT")) {
            // Without an fcTL before it, IDAT is the default image, not part of the animation.
            if (!info.frames.empty()) {
                std::vector<std::uint8_t>& to = info.frames.back().data;
                to.insert(to.end(), body, body + length);
            }
        } else if (isType(type, "fdAT") && length >= 4) {
            if (!info.frames.empty()) {
                std::vector<std::uint8_t>& to = info.frames.back().data;
                to.insert(to.end(), body + 4, body + length);
            }
        } else if (isType(type, "IEND")) {
            break;
        }
    }
    return info;
}

std::vector<std::uint8_t> buildFramePng(const ApngInfo& info, const ApngFrame& frame) {
    std::vector<std::uint8_t> out;
    out.reserve(8 + 25 + 12 + info.palette.size() + 12 + info.transparency.size() + 12 +
                frame.data.size() + 12);
    out.insert(out.end(), kSignature, kSignature + 8);
    std::vector<std::uint8_t> header;
    putBe32(header, frame.width);
    putBe32(header, frame.height);
    header.insert(header.end(), info.header, info.header + 5);
    putChunk(out, "IHDR", header.data(), header.size());
    if (!info.palette.empty()) putChunk(out, "PLTE", info.palette.data(), info.palette.size());
    if (!info.transparency.empty()) {
        putChunk(out, "tRNS", info.transparency.data(), info.transparency.size());
    }
    putChunk(out, "IDAT", frame.data.data(), frame.data.size());
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

}  // namespace ui
