#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/owned_folder.h"

// The switch of the client folder from one version to the next. Everything an update brings
// waits in the reserved folder until every file of the pass has arrived and the new data.zip is
// written; then a record of the moves that remain is written, the moves are made and the record
// goes. A process killed in between leaves the record, and whoever next takes the client folder
// finishes the moves before anything uses the client, so the game never sees half of each
// version.
namespace core {

// Relative to the client folder, inside the reserved folder.
inline constexpr const char* kCommitRecordRel = ".staging/commit.json";

struct ClientCommit {
    // from (a file in the reserved folder) -> to (its place in the client folder), in order.
    std::vector<std::pair<std::string, std::string>> moves;
    // Files of the client that the new version no longer has.
    std::vector<std::string> removals;
};

// Writes the record, makes the moves and removals, flushes the folders and removes the record.
// Nothing is written when there is nothing to do. False, with the reason in error, when the
// record cannot be written (nothing has changed then) or a move fails (the record stays, and
// completePendingCommit finishes the job later).
bool commitClient(platform::OwnedFolder& client, const ClientCommit& commit, std::string& error);

// Whether a record of an interrupted switch waits in the client folder.
bool commitPending(const platform::OwnedFolder& client);

enum class PendingCommit {
    none,        // no record
    completed,   // the moves it listed are done; the record and the reserved folder are gone
    failed,      // a move failed; the record stays for the next try
    unreadable,  // the record could not be read: it went with the whole reserved folder
};

// Finishes the moves of a record that a killed process left; a move whose source is gone was
// made before. A record that cannot be read or names paths outside its place cannot be trusted
// to finish anything: it is removed with the reserved folder (staged files included), and the
// client is left as it is, possibly part old and part new, for the next check to find the files
// that differ from the manifest and the next update to replace them. Only under the client
// folder lock.
PendingCommit completePendingCommit(platform::OwnedFolder& client);

}  // namespace core
