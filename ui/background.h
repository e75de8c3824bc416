#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace render {
class IBackend;
}

// The main screen's background: a still picture or an animated PNG, decoded whole at load time
// into one renderer texture per frame, each holding the full canvas. Main thread only.
namespace ui {

struct BackgroundAnimation {
    std::vector<std::uint64_t> textures;  // never 0
    std::vector<float> delays;            // seconds, one per texture
    float elapsed = 0.0f;                 // seconds spent on the current frame
    std::size_t current = 0;
};

// A still picture's delay: it never advances.
inline constexpr float kStillDelay = 1e9f;

// Decodes a still picture (PNG, JPEG, BMP) or an APNG. Empty when nothing usable came out; every
// failure is one "[assets] " line on stderr. name is used in those lines only.
BackgroundAnimation decodeAnimation(render::IBackend& backend, const std::uint8_t* data,
                                    std::size_t size, const std::string& name);
BackgroundAnimation decodeAnimation(render::IBackend& backend,
                                    const std::vector<std::uint8_t>& bytes,
                                    const std::string& name);

BackgroundAnimation loadBackgroundFile(render::IBackend& backend, const std::string& path);

// The picture built into the executable.
BackgroundAnimation loadEmbeddedBackground(render::IBackend& backend);

// Moves the animation on by dt seconds; after a long pause it goes on from the frame it reached
// instead of racing through the skipped time.
void advance(BackgroundAnimation& animation, float dt);

// Destroys every texture and empties the animation.
void releaseBackground(render::IBackend& backend, BackgroundAnimation& animation);

}  // namespace ui
