#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace publishtest {

// brevane-publish run as a program against a server root of its own.
class PublishTest : public ::testing::Test {
  protected:
    std::string root() const { return dir_.file("server"); }
    std::string path(const std::string& name) const { return dir_.file(name); }

    // brevane-publish <args[0]> --root <root> <args[1...]>
    testsupport::RunResult publish(std::vector<std::string> args) const;
    // The same, expected to succeed.
    void publishOk(const std::vector<std::string>& args) const;

    // Every regular file below the root but its lock, with its bytes.
    std::map<std::string, std::string> treeFiles() const;

    testsupport::TempDir dir_;
};

}  // namespace publishtest
