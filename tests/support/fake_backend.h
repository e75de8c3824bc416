#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "render/backend.h"

namespace testsupport {

// A renderer without a GPU: textures are numbered from 1 and, unless told otherwise, their
// pixels are kept for inspection.
class FakeBackend : public render::IBackend {
  public:
    struct Texture {
        std::uint64_t id;
        int width;
        int height;
        std::vector<std::uint8_t> pixels;  // empty unless keepPixels
    };

    bool keepPixels = true;
    // createTexture fails once this many textures were made (negative: never).
    long failAfter = -1;

    std::vector<Texture> created;
    std::set<std::uint64_t> live;
    std::vector<std::uint64_t> destroyed;

    void newFrame() override {}
    void render(float, float, float, float) override {}
    void shutdown() override {}

    std::uint64_t createTexture(const unsigned char* rgba, int width, int height) override {
        if (failAfter >= 0 && static_cast<long>(created.size()) >= failAfter) return 0;
        Texture t{created.size() + 1, width, height, {}};
        if (keepPixels) t.pixels.assign(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
        created.push_back(std::move(t));
        live.insert(created.back().id);
        return created.back().id;
    }

    void destroyTexture(std::uint64_t id) override {
        if (id == 0) return;
        destroyed.push_back(id);
        live.erase(id);
    }

    const std::vector<std::uint8_t>& pixelsOf(std::uint64_t id) const {
        return created.at(id - 1).pixels;
    }
};

}  // namespace testsupport
