#pragma once

#include <string>
#include <vector>

#include "core/manifest.h"

namespace publish {

// The manifest document the launcher reads, one member per line in path order; empty when it
// would not read back through the launcher's parser as exactly manifest (or is too large for
// the launcher to download), with error set.
std::string manifestText(const core::Manifest& manifest, std::string& error);

// A published manifest, read strictly: every member must be a record that the launcher takes
// as it is (safe path, 64 lower-case hex digits, a size within 10 GiB). Problems name the
// member.
bool readPublishedManifest(const std::string& path, core::Manifest& out,
                           std::vector<std::string>& problems);

// The JSON parser's own account of why text is not JSON ("... at line 3, column 7: ..."),
// or empty when it is.
std::string jsonSyntaxError(const std::string& text);

}  // namespace publish
