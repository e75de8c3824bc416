#pragma once

#include <optional>
#include <string>

#include "tools/publish/args.h"
#include "tools/publish/server_tree.h"
#include "tools/publish/signing.h"

namespace publish {

// The key a command signs with: --key, else the one the tree names (keygen --root). Nothing
// (and ok) when neither is given; ok false with the reason printed when the key is unusable,
// or lies in the served tree.
std::optional<SigningKey> signingKeyFor(const Args& args, const std::string& root, bool& ok);

// Opens the tree for a command that writes documents, signing them when a key is known
// (--valid-for, default 30 days). False with the reason printed.
bool openForPublishing(ServerTree& tree, const Args& args);

}  // namespace publish
