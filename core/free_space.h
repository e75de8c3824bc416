#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/download_item.h"
#include "core/manifest.h"
#include "core/update_plan.h"

// Whether an update pass fits on the disk before it starts: one that would fill the disk halfway
// fails at once and says how much room it needs.
namespace core {

// What the downloads of items may put on the disk: each at its size. One whose size is not given
// counts at its ceiling (transferLimit: 1 GiB, or 1 MiB when its digest is an empty file's); of
// those, the largest kMaxDownloadWorkers count, the most that run at once: a transfer cut at its
// ceiling is removed again, and what finished ones really hold cannot be known before.
std::uint64_t bytesDownloadsWrite(const std::vector<DownloadItem>& items);

// Bytes the pass writes into the client folder before it can free any: every planned download
// in full (bytesDownloadsWrite; no file is replaced before the whole pass has arrived, and the
// switch then only renames within the client folder's file system) and,
// when data.zip is rebuilt, the new archive beside the old one: entries kept as the old archive
// holds them, fresh ones at their manifest size plus what deflate may add to data it cannot
// shrink. alongside: what the same download run fetches elsewhere (the launcher's assets), which
// is counted as if it went to the same disk.
std::uint64_t bytesPassWrites(const UpdatePlan& plan, const Manifest& manifest,
                              const std::string& dataZipPath, const std::string& stagingDir,
                              const std::vector<DownloadItem>& alongside = {});

struct SpaceShortfall {
    std::uint64_t needed = 0;
    std::uint64_t available = 0;
};

// needed against the free space of the file system that holds folder (or, before it exists,
// its nearest existing parent). Nothing when it fits or the free space cannot be read.
std::optional<SpaceShortfall> spaceShortfall(std::uint64_t needed, const std::string& folder);

}  // namespace core
