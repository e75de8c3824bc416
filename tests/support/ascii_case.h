#pragma once

#include <cctype>
#include <string>

// Letter case of ASCII text, byte by byte, for tests that spell a name another way.
namespace testsupport {

inline std::string asciiLower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline std::string asciiUpper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace testsupport
