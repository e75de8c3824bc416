#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace testsupport {

// Points the per-user folders (APPDATA) at a fresh temporary folder for one test and reopens
// the log there.
class AppEnv {
public:
    AppEnv();
    ~AppEnv();
    const std::string& root() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string savedAppData_;
    bool hadAppData_ = false;
};

// Lines of launcher.log written since construction.
class LogTail {
public:
    LogTail();
    std::vector<std::string> lines() const;
    // Lines containing text.
    std::vector<std::string> matching(const std::string& text) const;
    std::size_t count(const std::string& text) const { return matching(text).size(); }

private:
    std::uint64_t start_;
};

// A test fixture with its own APPDATA.
class AppEnvTest : public ::testing::Test {
protected:
    AppEnv env_;
};

}  // namespace testsupport
