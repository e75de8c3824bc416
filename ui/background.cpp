#include "ui/background.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "base/file_util.h"
#include "render/backend.h"
#include "ui/apng.h"
#include "ui/image_decode.h"

extern "C" const unsigned char brevane_default_background[];
extern "C" const unsigned char brevane_default_background_end[];

namespace ui {
namespace {

constexpr std::uint32_t kMaxCanvasSide = 8192;
constexpr std::uint64_t kTextureBudgetBytes = std::uint64_t{1} << 30;

BackgroundAnimation decodeStill(render::IBackend& backend, const std::uint8_t* data,
                                std::size_t size, const std::string& name) {
    RgbaImage image;
    if (!decodeImage(data, size, image)) {
        std::fprintf(stderr, "[assets] could not decode %s\n", name.c_str());
        return {};
    }
    BackgroundAnimation animation;
    const std::uint64_t texture =
        backend.createTexture(image.pixels.data(), image.width, image.height);
    if (texture != 0) {
        animation.textures.push_back(texture);
        animation.delays.push_back(kStillDelay);
    }
    return animation;
}

float frameDelay(const ApngFrame& frame) {
    const float den = frame.delayDen == 0 ? 100.0f : static_cast<float>(frame.delayDen);
    const float delay = static_cast<float>(frame.delayNum) / den;
    return delay < 0.001f ? 0.05f : delay;
}

// Porter-Duff "over" of one RGBA pixel onto another.
void blendOver(std::uint8_t* dst, const std::uint8_t* src) {
    const float as = src[3] / 255.0f;
    const float ad = dst[3] / 255.0f;
    const float a = (1.0f - as) * ad + as;
    if (a <= 0.0f) return;
    for (int c = 0; c < 3; ++c) {
        dst[c] = static_cast<std::uint8_t>((dst[c] * ad * (1.0f - as) + src[c] * as) / a);
    }
    dst[3] = static_cast<std::uint8_t>(a * 255.0f + 0.5f);
}

void compose(std::uint8_t* canvas, std::uint32_t canvasWidth, const ApngFrame& frame,
             const RgbaImage& image) {
    const std::size_t rowBytes = std::size_t{frame.width} * 4;
    for (std::uint32_t row = 0; row < frame.height; ++row) {
        std::uint8_t* dst = canvas + ((std::size_t{frame.y} + row) * canvasWidth + frame.x) * 4;
        const std::uint8_t* src = image.pixels.data() + row * rowBytes;
        if (frame.blendOp == 1) {
            for (std::uint32_t i = 0; i < frame.width; ++i)
                blendOver(dst + i * 4, src + i * 4);
        } else {
            std::memcpy(dst, src, rowBytes);
        }
    }
}

// Copies the frame's rectangle from `from` into `to` (both whole canvases), or clears it.
void restoreRect(std::uint8_t* to, const std::uint8_t* from, std::uint32_t canvasWidth,
                 const ApngFrame& frame) {
    const std::size_t rowBytes = std::size_t{frame.width} * 4;
    for (std::uint32_t row = 0; row < frame.height; ++row) {
        const std::size_t at = ((std::size_t{frame.y} + row) * canvasWidth + frame.x) * 4;
        if (from != nullptr) {
            std::memcpy(to + at, from + at, rowBytes);
        } else {
            std::memset(to + at, 0, rowBytes);
        }
    }
}

bool frameInBounds(const ApngFrame& f, const ApngInfo& info) {
    return f.width != 0 && f.height != 0 && f.width <= kMaxCanvasSide &&
           f.height <= kMaxCanvasSide && std::uint64_t{f.x} + f.width <= info.width &&
           std::uint64_t{f.y} + f.height <= info.height;
}

BackgroundAnimation decodeApng(render::IBackend& backend, const ApngInfo& info,
                               const std::string& name) {
    const std::uint32_t w = info.width;
    const std::uint32_t h = info.height;
    if (w > kMaxCanvasSide || h > kMaxCanvasSide) {
        std::fprintf(stderr, "[assets] APNG canvas too large (%ux%u): %s\n", w, h, name.c_str());
        return {};
    }
    if (w == 0 || h == 0) return {};
    const std::size_t canvasBytes = std::size_t{w} * h * 4;
    std::unique_ptr<std::uint8_t[]> canvas(new (std::nothrow) std::uint8_t[canvasBytes]());
    if (!canvas) {
        std::fprintf(stderr, "[assets] APNG canvas alloc failed (%ux%u): %s\n", w, h, name.c_str());
        return {};
    }

    std::size_t count = info.frames.size();
    const std::size_t budget = static_cast<std::size_t>(kTextureBudgetBytes / canvasBytes);
    if (count > budget) {
        std::fprintf(stderr, "[assets] APNG truncated to %zu frames (texture budget): %s\n", budget,
                     name.c_str());
        count = budget;
    }

    BackgroundAnimation animation;
    std::unique_ptr<std::uint8_t[]> saved;
    for (std::size_t i = 0; i < count; ++i) {
        const ApngFrame& frame = info.frames[i];
        if (!frameInBounds(frame, info)) {
            std::fprintf(stderr, "[assets] APNG frame %zu has invalid bounds: %s\n", i,
                         name.c_str());
            break;
        }
        if (frame.disposeOp == 2) {
            if (!saved) saved.reset(new (std::nothrow) std::uint8_t[canvasBytes]);
            if (!saved) {
                std::fprintf(stderr, "[assets] APNG frame alloc failed: %s\n", name.c_str());
                break;
            }
            std::memcpy(saved.get(), canvas.get(), canvasBytes);
        }
        const std::vector<std::uint8_t> png = buildFramePng(info, frame);
        RgbaImage image;
        if (!decodeImage(png.data(), png.size(), image) ||
            static_cast<std::uint32_t>(image.width) != frame.width ||
            static_cast<std::uint32_t>(image.height) != frame.height) {
            std::fprintf(stderr, "[assets] APNG frame %zu decode failed: %s\n", i, name.c_str());
            break;
        }
        compose(canvas.get(), w, frame, image);
        const float delay = frameDelay(frame);
        const std::uint64_t texture =
            backend.createTexture(canvas.get(), static_cast<int>(w), static_cast<int>(h));
        if (texture == 0) {
            std::fprintf(stderr, "[assets] APNG frame %zu texture upload failed: %s\n", i,
                         name.c_str());
            break;
        }
        animation.textures.push_back(texture);
        animation.delays.push_back(delay);
        if (frame.disposeOp == 1) restoreRect(canvas.get(), nullptr, w, frame);
        if (frame.disposeOp == 2) restoreRect(canvas.get(), saved.get(), w, frame);
    }
    return animation;
}

}  // namespace

BackgroundAnimation decodeAnimation(render::IBackend& backend, const std::uint8_t* data,
                                    std::size_t size, const std::string& name) {
    const std::optional<ApngInfo> info = scanApng(data, size);
    if (info && info->animated && !info->frames.empty()) return decodeApng(backend, *info, name);
    if (hasPngSignature(data, size) && !pngChunksComplete(data, size)) {
        // The decoder refuses a PNG cut short as well, but only after reserving as much memory
        // as its last chunk claims (up to 2 GiB for a file of a few bytes).
        std::fprintf(stderr, "[assets] could not decode %s\n", name.c_str());
        return {};
    }
    return decodeStill(backend, data, size, name);
}

BackgroundAnimation decodeAnimation(render::IBackend& backend,
                                    const std::vector<std::uint8_t>& bytes,
                                    const std::string& name) {
    return decodeAnimation(backend, bytes.data(), bytes.size(), name);
}

BackgroundAnimation loadBackgroundFile(render::IBackend& backend, const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!core::readBinaryFile(path, bytes) || bytes.empty()) {
        std::fprintf(stderr, "[assets] could not open %s\n", path.c_str());
        return {};
    }
    return decodeAnimation(backend, bytes, path);
}

BackgroundAnimation loadEmbeddedBackground(render::IBackend& backend) {
    const auto size =
        static_cast<std::size_t>(brevane_default_background_end - brevane_default_background);
    return decodeAnimation(backend, brevane_default_background, size, "<embedded background>");
}

void advance(BackgroundAnimation& animation, float dt) {
    const std::size_t n = animation.textures.size();
    if (n < 2 || animation.delays.size() < n) return;
    if (animation.current >= n) animation.current = 0;
    animation.elapsed += dt;
    for (std::size_t step = 0; step < n; ++step) {
        const float delay = animation.delays[animation.current];
        if (animation.elapsed < delay) break;
        animation.elapsed -= delay;
        animation.current = (animation.current + 1) % n;
    }
    // After a long pause, go on from here rather than catch up.
    if (animation.elapsed >= animation.delays[animation.current]) animation.elapsed = 0.0f;
}

void releaseBackground(render::IBackend& backend, BackgroundAnimation& animation) {
    for (std::uint64_t texture : animation.textures) {
        if (texture != 0) backend.destroyTexture(texture);
    }
    animation = BackgroundAnimation{};
}

}  // namespace ui
