#pragma once

#include <string>
#include <vector>

namespace core {

struct MergeRequest {
    std::string dataZipPath;
    // The staged file of entry name n is stagingDir/n.
    std::string stagingDir;
    // Entry names of the new archive, in the order they are written.
    std::vector<std::string> entries;
};

// Rebuilds data.zip with exactly the requested entries, in request order: each one from its
// staged file when there is one, else copied unchanged (still compressed) from the old archive;
// a name the old archive holds twice is never carried over. The new archive is written to a
// temporary file in the client folder's reserved folder (staging_area.h), flushed to disk and
// renamed over data.zip, so memory stays small whatever the archive's size. On failure *error
// holds the reason, a WARN line is logged, the old data.zip is left exactly as it was and no
// temporary file stays behind. Staged files are never deleted.
bool zip_merge(const MergeRequest& request, std::string* error = nullptr);

// The first half of zip_merge: the new archive, complete and flushed to disk, is left in its
// temporary file for the caller to rename over data.zip (or remove); tempRel receives its path
// relative to data.zip's folder. data.zip itself is not touched.
bool zip_build(const MergeRequest& request, std::string& tempRel, std::string* error = nullptr);

}  // namespace core
