// escapeControls and logText on arbitrary bytes: what comes out is UTF-8 without a single
// control character (line breaks only where asked for), and a log text stays near its bound.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/safe_text.h"

namespace {

// Checks UTF-8 and the absence of controls; allowed may name "\n\t".
void checkClean(const std::string& s, bool lineBreaksAllowed) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            const bool lineBreak = c == '\n' || c == '\t';
            if ((c < 0x20 && !(lineBreak && lineBreaksAllowed)) || c == 0x7F) std::abort();
            ++i;
            continue;
        }
        const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n == 0 || i + n > s.size()) std::abort();
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) std::abort();
        }
        if (c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) std::abort();  // C1
        i += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkClean(core::escapeControls(text, false), false);
    checkClean(core::escapeControls(text, true), true);
    const std::size_t bound = size % 300;
    const std::string line = core::logText(text, bound);
    checkClean(line, false);
    // The cut text, then at most "... (" + 20 digits + " bytes)".
    if (line.size() > bound + 32) std::abort();
    return 0;
}
