// Placeholder substitution with arbitrary texts and parameters: the input is split into a text
// and name=value pairs at NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/localisation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            parts.emplace_back();
        } else {
            parts.back() += static_cast<char>(data[i]);
        }
    }
    core::TrParams params;
    for (std::size_t i = 1; i + 1 < parts.size() && params.size() < 8; i += 2) {
        params[parts[i]] = parts[i + 1];
    }
    const std::string filled = core::fillPlaceholders(parts[0], params);
    // Without markers in the text nothing may change.
    if (parts[0].find('{') == std::string::npos && filled != parts[0]) __builtin_trap();
    core::tr(parts[0], params);
    return 0;
}
