/*
 * Makes test data from a seeded generator: the same size and seed give the same bytes.
 */
#include "tests/support/noise.h"

#include <cstdint>
#include <random>

namespace testsupport {

std::string noise(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t v = random();
        // Low byte first; the last draw may be used partly.
        for (std::size_t k = 0; k < 8 && i + k < size; ++k)
            bytes[i + k] = static_cast<char>(v >> (8 * k));
    }
    return bytes;
}

}  // namespace testsupport
