#include "tests/support/read_counter.h"

#include <cstdio>
#include <string>

namespace testsupport {

namespace {

// rchar, and in length the bytes this query read: the next query counts them.
std::optional<std::uint64_t> readChar(std::uint64_t& length) {
    length = 0;
#ifdef _WIN32
    // Under Wine the path reaches Linux's own file, which counts Wine's reads as well.
    return std::nullopt;
#endif
    std::FILE* f = std::fopen("/proc/self/io", "rb");
    if (!f) return std::nullopt;
    char text[4096];
    length = std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
    text[length] = '\0';
    unsigned long long value = 0;
    if (std::sscanf(text, "rchar: %llu", &value) != 1) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint64_t> bytesReadDuring(const std::function<void()>& fn) {
    std::uint64_t length = 0, ignored = 0;
    const std::optional<std::uint64_t> before = readChar(length);
    fn();
    const std::optional<std::uint64_t> after = readChar(ignored);
    if (!before || !after) return std::nullopt;
    return *after - *before - length;
}

}  // namespace testsupport
