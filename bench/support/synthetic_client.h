#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A game client shaped like a real one (a Debian game-data package served as a client): about
// 21,000 files, median 1.8 KB, two thirds under 4 KiB, the largest 7 MiB, 440 MB in all; mostly
// media that does not compress and some text that does. Its content is packed in a data.zip
// beside a few loose files (the game and its libraries). A second version changes 1 % of the
// files (and one library), as a patch does.
//
// Everything follows from the seed. Made once (a minute or two) into a cache folder and reused.
namespace bench {

struct SyntheticClient {
    std::string v1;                         // client folder of version 1: loose files and data.zip
    std::string v2;                         // the same, with the patch applied
    std::vector<std::string> looseFiles;    // paths in the folders, the same in both versions
    std::vector<std::string> changedFiles;  // paths (loose or in data.zip) that v2 changes
    // The shape of v1's files, loose and in data.zip.
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t medianBytes = 0;
    double shareUnder4KiB = 0;
    std::uint64_t largestBytes = 0;
    std::uint64_t changedBytes = 0;
};

// The client for seed below cacheRoot (made when missing). Throws std::runtime_error when it
// cannot be made.
SyntheticClient syntheticClient(const std::string& cacheRoot, std::uint32_t seed);

// $XDG_CACHE_HOME/brevane/bench, else ~/.cache/brevane/bench.
std::string benchCacheRoot();

}  // namespace bench
