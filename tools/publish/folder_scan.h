#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace publish {

struct SourceFile {
    std::string relPath;  // "/"-separated, as it goes into a manifest
    std::string path;     // where to read it (a link is followed to its target)
    std::uint64_t size = 0;
};

// Every file below folder, in byte-wise path order. Refused, each with one problem line: names
// the launcher's path rule rejects or that are not UTF-8, files over 10 GiB, links that lead
// out of the folder or in a circle, broken links, and anything that is not a regular file or
// a folder. False when there is a problem.
bool scanFolder(const std::string& folder, std::vector<SourceFile>& files,
                std::vector<std::string>& problems);

}  // namespace publish
