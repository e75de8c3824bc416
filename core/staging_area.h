#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/paths.h"
#include "platform/owned_folder.h"

// Where the launcher keeps its work in progress inside a folder it owns (the client folder, the
// launcher's data folder): one reserved folder at the top, which no manifest path may name.
//
//   .staging/files/<manifest path>           verified files waiting for their place: loose
//                                            files until the switch, the content entries of
//                                            data.zip until the merge
//   .staging/commit.json                     the moves of a switch in progress (client_commit.h)
//   .staging/parts/<sha256>-<unique>.part    downloads in flight, named after the digest they
//                                            must have ("any" when none is known)
//   .staging/tmp/<name>-<unique>.tmp         temporary files of replacements made in one step
//
// Parts and temporary files are created exclusively under names no other writer uses, so no
// temporary name can equal a path that a manifest names, two writers (threads or processes)
// never share one, and nothing is ever opened through a link that was planted in their place. A
// part that an interrupted download left is continued only by the one who renamed it to a name
// of its own first (claimPartFile).
namespace core {

// Whether a "/"-separated path without "." or empty components lies in the reserved folder.
bool isReservedPath(const std::string& path);

// Relative to the owned folder.
std::string stagedFileRel(const std::string& manifestPath);

// The folder of staged files: opened below owner through no link when stagingDir lies in it (as
// stagingDir() lies in the client folder), so that a link at .staging/files is never read
// through; else where it is found.
platform::OwnedFolder openStagingFolder(const platform::OwnedFolder& owner,
                                        const std::string& stagingDir);

// A new part file for a download that must end with this digest (empty: not verified), or a new
// temporary file for replacing name; rel receives its path relative to the folder. Null when it
// cannot be created.
std::FILE* createPartFile(platform::OwnedFolder& folder, const std::string& sha256,
                          std::string& rel);

// A part that an interrupted download left for this digest, taken over to be continued: renamed
// to a new unique name of its own (rel) and opened at its end, so that of several claimers only
// one gets it. Parts this process still works on (made by createPartFile or claimed, and not yet
// released) are passed by; so are parts touched within the hour unless anyAge is set, which only
// the one writer of a folder may set (client_lock.h): elsewhere such a part may be a live
// download of another process. A part bigger than maxSize is removed. Null when there is none;
// parts without a digest ("any") are never taken.
std::FILE* claimPartFile(platform::OwnedFolder& folder, const std::string& sha256,
                         std::uint64_t maxSize, bool anyAge, std::string& rel);
// The part at rel is no longer worked on by this process (moved, removed or left behind).
void releasePartFile(const platform::OwnedFolder& folder, const std::string& rel);
std::FILE* createTempFile(platform::OwnedFolder& folder, const std::string& name, std::string& rel);

// writeFileAtomic for a file below the folder: the temporary file is made in the reserved
// folder, and the rename replaces a link at rel rather than following it.
bool writeFileAtomicIn(platform::OwnedFolder& folder, const std::string& rel,
                       const std::string& bytes);

// Makes rel and its parents real folders: whatever else stands in their way (a link, a file) is
// removed first. Only for the launcher's own folders, never for folders a manifest names.
bool ensureOwnFolders(platform::OwnedFolder& folder, const std::string& rel);

// Removes the whole reserved folder, or a link in its place.
bool removeStagingArea(platform::OwnedFolder& folder);

// The reserved folder and its three folders are the launcher's own: a link, file or other node
// in the place of one of them is removed (a link as a link), so that nothing is ever read or
// written through it.
bool reclaimStagingArea(platform::OwnedFolder& folder);

// For a folder that several programs may download into at once (the launcher's data folder):
// removes what killed processes left in parts/ and tmp/ (isStaleLeftover), never a file a live
// download still fills, and the folders that end up empty.
void removeStaleStaging(platform::OwnedFolder& folder);
// Removes the reserved folders that are empty, never one that holds anything.
void removeEmptyStaging(platform::OwnedFolder& folder);

}  // namespace core
