#include "tests/support/app_env.h"

#include <cstdlib>

#include "base/file_util.h"
#include "base/log.h"
#include "base/paths.h"
#include "tests/support/scoped_env.h"

namespace testsupport {

AppEnv::AppEnv() {
    if (const char* v = std::getenv("APPDATA")) {
        hadAppData_ = true;
        savedAppData_ = v;
    }
    setEnv("APPDATA", dir_.path());
    core::detail::resetLog();
}

AppEnv::~AppEnv() {
    core::detail::resetLog();
    if (hadAppData_) {
        setEnv("APPDATA", savedAppData_);
    } else {
        setEnv("APPDATA", std::nullopt);
    }
}

LogTail::LogTail() : start_(core::fileSizeOrZero(core::logPath())) {}

std::vector<std::string> LogTail::lines() const {
    std::string text;
    core::readTextFile(core::logPath(), text);
    std::vector<std::string> out;
    if (start_ >= text.size()) return out;
    std::string::size_type pos = start_;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        // Windows' text mode ends lines with CRLF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        pos = end + 1;
    }
    return out;
}

std::vector<std::string> LogTail::matching(const std::string& text) const {
    std::vector<std::string> out;
    for (const std::string& line : lines()) {
        if (line.find(text) != std::string::npos) out.push_back(line);
    }
    return out;
}

}  // namespace testsupport
