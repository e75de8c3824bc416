#pragma once

#include <string>

#include "core/client_data_rules.h"

// How the launcher places a client's files, seen from the publisher's side: a manifest path
// whose base name matches a client pattern is a loose file in the client folder, any other is
// an entry of data.zip.
namespace publish {

// The archive at the top of a client folder; its entries are published, not the file itself.
inline constexpr const char* kDataZip = "data.zip";

// Why a file of the client folder (other than data.zip) cannot be published as a loose file;
// empty when it can.
std::string looseFileProblem(const std::string& relPath, const core::ClientDataRules& rules,
                             const std::string& os);

// Why an entry of data.zip cannot be published as a content entry; empty when it can.
std::string contentEntryProblem(const std::string& name, const core::ClientDataRules& rules,
                                const std::string& os);

}  // namespace publish
