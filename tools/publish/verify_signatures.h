#pragma once

#include <string>
#include <vector>

#include "tools/publish/args.h"

namespace publish {

// Checks the signature beside every document of the tree against the key of --key (a public
// key file written by keygen, or the private key) or the tree's key: present, for that
// document and its bytes, by that key, not expired. Adds what is wrong to problems, warns of
// signatures that expire within a week. Returns how many signatures held.
std::size_t checkSignatures(const std::string& root, const Args& args,
                            std::vector<std::string>& problems);

}  // namespace publish
