#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text from the update server on its way into the log or onto a terminal: control characters
// (C0, DEL, C1) and bytes that are not UTF-8 become visible escapes such as "\x1b", so that no
// server string can start a line of its own or drive the terminal.
namespace core {

// Escapes control characters and broken UTF-8; with keepLineBreaks, "\n" and "\t" stay as they
// are (a news body keeps its paragraphs). Everything else is copied unchanged.
std::string escapeControls(std::string_view text, bool keepLineBreaks = false);

// Server text for one log line: escaped, and cut after whole characters to about maxBytes with
// "... (N bytes)" telling how long the original was.
inline constexpr std::size_t kLogTextBytes = 256;
// For local paths and messages that carry a server name inside them.
inline constexpr std::size_t kLogPathBytes = 1024;
std::string logText(std::string_view text, std::size_t maxBytes = kLogTextBytes);

}  // namespace core
