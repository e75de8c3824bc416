#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/manifest.h"
#include "core/update_plan.h"

// Whether an update pass fits on the disk before it starts: one that would fill the disk halfway
// fails at once and says how much room it needs.
namespace core {

// Bytes the pass writes into the client folder before it can free any: every planned download
// in full (a file is replaced only once its successor is complete) and, when data.zip is
// rebuilt, the new archive beside the old one: entries kept as the old archive holds them,
// fresh ones at their size plus what deflate may add to data it cannot shrink.
std::uint64_t bytesPassWrites(const UpdatePlan& plan, const Manifest& manifest,
                              const std::string& dataZipPath, const std::string& stagingDir);

struct SpaceShortfall {
    std::uint64_t needed = 0;
    std::uint64_t available = 0;
};

// needed against the free space of the file system that holds folder (or, before it exists,
// its nearest existing parent). Nothing when it fits or the free space cannot be read.
std::optional<SpaceShortfall> spaceShortfall(std::uint64_t needed, const std::string& folder);

}  // namespace core
