#pragma once

#include <string>

// Text at the Windows calls: the launcher keeps UTF-8, the system's wide calls take UTF-16.
namespace platform::detail {

// Strict UTF-8 to UTF-16; text that is not UTF-8 is read in the system's ANSI code page instead.
std::wstring toWide(const std::string& utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string toUtf8(const std::wstring& wide);

// A path for the wide file calls: "/" turned into "\", made absolute, and given the "\\?\" form
// so that it may be longer than the old 260-character limit.
std::wstring toWidePath(const std::string& utf8);

// The last system error as text for a log line: "err=<code>".
std::string lastErrorText();

}  // namespace platform::detail
