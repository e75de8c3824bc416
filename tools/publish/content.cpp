#include "tools/publish/content.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "core/sha256.h"
#include "platform/signals.h"

namespace publish {

namespace {

constexpr std::size_t kBlockBytes = 1 << 20;

}  // namespace

Source fileSource(const std::string& path) {
    return [path](const Sink& sink) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
        if (!file) return false;
        std::vector<unsigned char> block(kBlockBytes);
        for (;;) {
            const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
            if (got > 0 && !sink(block.data(), got)) return false;
            if (got < block.size()) return !std::ferror(file.get());
        }
    };
}

bool hashSource(const Source& source, const std::string& name, Progress& progress, Digest& out) {
    core::Sha256 hash;
    std::uint64_t size = 0;
    const bool ok = source([&](const unsigned char* data, std::size_t count) {
        if (platform::interruptRequested()) return false;
        hash.update(data, count);
        size += count;
        progress.add(count, name);
        return true;
    });
    if (!ok) return false;
    out.sha256 = hash.finishHex();
    out.size = size;
    return true;
}

}  // namespace publish
