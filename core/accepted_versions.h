#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace core {

// The highest signed version the launcher accepted for each server document, kept in a small
// JSON file so that an older document cannot come back, not even after a restart.
class AcceptedVersions {
  public:
    explicit AcceptedVersions(std::string path) : path_(std::move(path)) {}

    // False, with the highest accepted version in highest, when version is lower than it;
    // otherwise remembers version (written at once) and returns true.
    bool accept(const std::string& document, std::int64_t version, std::int64_t& highest);

  private:
    std::map<std::string, std::int64_t> read() const;

    std::string path_;
    std::mutex mutex_;
};

inline constexpr const char* kAcceptedVersionsFile = "signed-versions.json";

}  // namespace core
