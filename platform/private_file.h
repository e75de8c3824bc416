#pragma once

#include <string>

namespace platform {

// Creates a new file that only its owner may read or write (a secret key), never over an
// existing path or through a link, and flushes it. False when that cannot be done.
bool writeNewPrivateFile(const std::string& path, const std::string& bytes);

// Whether other users than the owner may read the file.
bool readableByOthers(const std::string& path);

}  // namespace platform
