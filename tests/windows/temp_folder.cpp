#include "tests/windows/temp_folder.h"

#include <filesystem>
#include <stdexcept>

#include "base/file_util.h"

namespace testsupport {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    const fs::path folder = fs::temp_directory_path() / ("brevane-test-" + core::uniqueSuffix());
    if (!fs::create_directory(folder)) throw std::runtime_error("cannot make " + folder.string());
    path_ = folder.generic_u8string();
}

TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(fs::u8path(path_), ec);
}

}  // namespace testsupport
