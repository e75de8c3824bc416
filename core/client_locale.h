#pragma once

#include <string>

// The "locale:" line of the game client's config.otml, which the client and the launcher share.
namespace core {

// The code on the first line that starts with "locale:", or empty.
std::string parseClientLocale(const std::string& content);
// content with every "locale:" line set to code (one appended when there is none).
std::string rewriteClientLocale(const std::string& content, const std::string& code);

std::string readClientLocale();
// Leaves an existing file that cannot be read (or is too large) alone. False when another pass
// works on the client folder (client_lock.h): nothing was written, try again later.
bool writeClientLocale(const std::string& code);

}  // namespace core
