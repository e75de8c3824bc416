#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "base/file_util.h"

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
#ifdef _WIN32
    // UTF-8 and "/"-separated, as the launcher keeps paths.
    const fs::path dir = fs::temp_directory_path() / ("brevane-test-" + core::uniqueSuffix());
    if (!fs::create_directory(dir)) throw std::runtime_error("cannot make " + dir.string());
    path_ = dir.generic_u8string();
#else
    std::string pattern = (fs::temp_directory_path() / "brevane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
#endif
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(fs::u8path(path_), ec);
}

void writeFile(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
