#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/publish/content.h"
#include "tools/publish/server_tree.h"

namespace publish {

// One file of a manifest and where its bytes come from.
struct Item {
    std::string path;  // the manifest path
    std::string from;  // for messages: the file, or "data.zip:<entry>"
    Source source;
    std::uint64_t size = 0;  // expected; the hashing pass gives the real one
    Digest digest;
};

struct PublishStats {
    std::uint64_t totalBytes = 0;
    std::size_t newFiles = 0;
    std::uint64_t newBytes = 0;
    bool manifestChanged = false;
};

// Hashes every item (with a progress bar), copies what the store lacks into it, flushes the
// store and only then replaces the manifest at rel. Prints what went wrong; false on failure
// or Ctrl-C, with the manifest untouched.
bool publishManifest(ServerTree& tree, std::vector<Item>& items, const std::string& rel,
                     PublishStats& stats);

}  // namespace publish
