// Background pictures come from the update server: the chunk scan, the frame rebuild and the
// decoders all see outside bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/backend.h"
#include "ui/apng.h"
#include "ui/background.h"

namespace {

class NullBackend final : public render::IBackend {
  public:
    void newFrame() override {}
    void render(float, float, float, float) override {}
    void shutdown() override {}
    std::uint64_t createTexture(const unsigned char* rgba, int width, int height) override {
        // Touch the first and last pixel so a short canvas shows up under the sanitizer.
        const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
        checksum_ += rgba[0] + rgba[bytes - 1];
        // Fail now and then, as a GPU might.
        return (++made_ % 7 == 0) ? 0 : made_;
    }
    void destroyTexture(std::uint64_t) override {}

  private:
    std::uint64_t made_ = 0;
    unsigned checksum_ = 0;
};

std::uint32_t be16(const std::uint8_t* p) {
    return (p[0] << 8) | p[1];
}
std::uint32_t be32(const std::uint8_t* p) {
    return (be16(p) << 16) | be16(p + 2);
}
std::int64_t le32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                     (std::uint32_t{p[3]} << 24));
}

// The picture size the header claims, for PNG, BMP and JPEG; 0 when unknown.
std::uint64_t declaredPixels(const std::uint8_t* d, std::size_t n) {
    if (n >= 24 && d[0] == 0x89 && d[1] == 'P') return std::uint64_t{be32(d + 16)} * be32(d + 20);
    if (n >= 26 && d[0] == 'B' && d[1] == 'M') {
        const std::int64_t w = le32(d + 18);
        const std::int64_t h = le32(d + 22);
        return static_cast<std::uint64_t>((w < 0 ? -w : w) * (h < 0 ? -h : h));
    }
    if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
        // Walk the marker segments to the first start-of-frame.
        for (std::size_t at = 2; at + 9 <= n;) {
            if (d[at] != 0xFF) return 0;
            const std::uint8_t marker = d[at + 1];
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                marker != 0xCC) {
                return std::uint64_t{be16(d + at + 5)} * be16(d + at + 7);
            }
            at += 2 + be16(d + at + 2);
        }
    }
    return 0;
}

}  // namespace

// Every failure is reported on stderr; keep the fuzzer's log to the fuzzer's own lines unless a
// -close_fd_mask is given on the command line (sanitizer reports are kept either way).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static char quiet[] = "-close_fd_mask=2";
    static char* args[256];
    if (*argc < 1 || *argc > 250) return 0;
    args[0] = (*argv)[0];
    args[1] = quiet;
    for (int i = 1; i < *argc; ++i)
        args[i + 1] = (*argv)[i];
    *argc += 1;
    args[*argc] = nullptr;
    *argv = args;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pictures of up to 8192 x 8192 are valid, but a few header bytes claiming one cost a
    // 256 MiB buffer per run and only slow the search.
    if (declaredPixels(data, size) > (std::uint64_t{1} << 18)) return 0;
    const auto info = ui::scanApng(data, size);
    if (info) {
        for (const ui::ApngFrame& frame : info->frames) {
            const auto png = ui::buildFramePng(*info, frame);
            if (ui::scanApng(png.data(), png.size()) == std::nullopt) __builtin_trap();
        }
    }
    NullBackend backend;
    ui::BackgroundAnimation animation = ui::decodeAnimation(backend, data, size, "fuzz");
    if (animation.textures.size() != animation.delays.size()) __builtin_trap();
    for (std::uint64_t t : animation.textures) {
        if (t == 0) __builtin_trap();
    }
    ui::advance(animation, 0.04f);
    ui::advance(animation, 1000.0f);
    if (!animation.textures.empty() && animation.current >= animation.textures.size()) {
        __builtin_trap();
    }
    ui::releaseBackground(backend, animation);
    return 0;
}
