#pragma once

#include <cstddef>
#include <string_view>

// Files built into the executable.
namespace core {

struct EmbeddedFile {
    const unsigned char* data;
    std::size_t size;
    std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

EmbeddedFile embeddedLauncherConfig();
EmbeddedFile embeddedClientDataRules();

}  // namespace core
