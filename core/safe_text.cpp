#include "core/safe_text.h"

#include "base/utf8.h"

namespace core {

namespace {

unsigned char byteAt(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

// The largest position <= at that does not split a UTF-8 sequence of s.
std::size_t characterStart(std::string_view s, std::size_t at) {
    if (at >= s.size()) return s.size();
    for (std::size_t back = 1; back <= 3 && back <= at; ++back) {
        const unsigned char c = byteAt(s, at - back);
        if ((c & 0xC0) == 0x80) continue;
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return at - back + length > at ? at - back : at;
    }
    return at;
}

void appendEscaped(std::string& out, unsigned char byte) {
    static const char* hex = "0123456789abcdef";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

}  // namespace

std::string escapeControls(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = utf8SequenceLength(text.substr(i));
        const unsigned char c = byteAt(text, i);
        if (n == 0) {
            appendEscaped(out, c);
            ++i;
            continue;
        }
        const bool lineBreak = c == '\n' || c == '\t';
        const bool control = c < 0x20 || c == 0x7F;
        // U+0080 to U+009F: the C1 controls, which some terminals obey like ESC sequences.
        const bool c1 = n == 2 && c == 0xC2 && byteAt(text, i + 1) < 0xA0;
        if ((control && !(keepLineBreaks && lineBreak)) || c1) {
            for (std::size_t k = 0; k < n; ++k)
                appendEscaped(out, byteAt(text, i + k));
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

std::string logText(std::string_view text, std::size_t maxBytes) {
    const std::size_t original = text.size();
    bool shortened = false;
    if (text.size() > maxBytes) {
        text = text.substr(0, characterStart(text, maxBytes));
        shortened = true;
    }
    // Escapes lengthen the text: cut again, before a whole character or a whole escape.
    std::string out = escapeControls(text);
    if (out.size() > maxBytes) {
        std::size_t end = characterStart(out, maxBytes);
        const std::size_t escape = out.rfind("\\x", end);
        if (escape != std::string::npos && end - escape < 4) end = escape;
        out.resize(end);
        shortened = true;
    }
    if (shortened) out += "... (" + std::to_string(original) + " bytes)";
    return out;
}

}  // namespace core
