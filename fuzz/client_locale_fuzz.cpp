// config.otml read and rewrite: after a rewrite the file reads back as the code written, and a
// second rewrite changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/client_locale.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    core::parseClientLocale(content);
    const std::string rewritten = core::rewriteClientLocale(content, "pl");
    if (core::parseClientLocale(rewritten) != "pl") __builtin_trap();
    if (core::rewriteClientLocale(rewritten, "pl") != rewritten) __builtin_trap();
    return 0;
}
