#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/publish/content.h"

namespace publish {

struct ZipEntryInfo {
    std::string name;  // as the launcher reads it (libzip's default name decoding)
    std::uint64_t index = 0;
    std::uint64_t size = 0;  // uncompressed
};

// A client's data.zip, read-only, read the way the launcher reads it.
class DataZip {
  public:
    DataZip() = default;
    ~DataZip();
    DataZip(const DataZip&) = delete;
    DataZip& operator=(const DataZip&) = delete;

    bool open(const std::string& path, std::string& error);
    // The entries that hold files, in archive order; folder records are counted, not listed.
    // Unreadable entries, names the launcher refuses, entries over 10 GiB and names given twice
    // are problems.
    std::vector<ZipEntryInfo> entries(std::vector<std::string>& problems,
                                      std::size_t* folderRecords);
    // The entry's uncompressed bytes; reading fails on a CRC mismatch.
    Source source(std::uint64_t index) const;

  private:
    void* archive_ = nullptr;
};

}  // namespace publish
