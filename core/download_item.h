#pragma once

#include <cstdint>
#include <string>

#include "core/manifest.h"

namespace core {

// Whether a downloaded file gets the execute permission before it is put in place.
enum class ExecMode {
    never,
    always,     // a client executable named in the configuration
    ifProgram,  // when it starts like a program (an ELF header or "#!")
};

// The most a transfer may bring when its size is not given: a server that streams without end
// then fills no disk. A manifest entry without "size" is held to this; the launcher installer
// has a lower ceiling of its own (kMaxInstallerBytes).
inline constexpr std::uint64_t kUnsizedFileLimit = 1073741824;  // 1 GiB
// Room allowed beyond an item's declared size before the transfer is cut off.
inline constexpr std::int64_t kDownloadSizeSlack = 1048576;
// The digest of no bytes: a file with it is known to be empty, whatever its size says (a manifest
// gives such a file no size, since 0 means "not given").
inline constexpr const char* kEmptyFileDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// One file to fetch and verify.
struct DownloadItem {
    std::string url;
    std::string relPath;  // "/"-separated, relative to destDir; the name in callbacks and messages
    std::string sha256;   // empty: not verified
    std::string destDir;  // empty: the client folder
    // The folder the launcher owns that destDir lies in (empty: destDir itself). Nothing below
    // it is followed through a link; the folders from it down to destDir are the launcher's own
    // and made real, the ones in relPath are the manifest's and must not be links.
    std::string root;
    std::uint64_t size = 0;  // 0: not given; bounds the transfer at size + 1 MiB
    std::uint64_t unsizedLimit = kUnsizedFileLimit;  // the bound when size is 0
    bool noStore = false;
    ExecMode exec = ExecMode::never;
};

// The most bytes a transfer of item may bring before it is cut off: its size (0 for an empty
// file's digest) and the slack, or without a size its unsizedLimit.
std::int64_t transferLimit(const DownloadItem& item);

// What the progress of a pass counts a transfer of item at: its size, nothing for an empty file's
// digest, and without a size kUnsizedFileEstimate (less when its ceiling is lower). The free-space
// check counts the ceiling instead (transferLimit): room is needed for the worst case, a
// progress bar wants the likely one.
inline constexpr std::uint64_t kUnsizedFileEstimate = 1048576;  // 1 MiB
std::uint64_t expectedBytes(const DownloadItem& item);

DownloadItem makeDownloadItem(const std::string& filesBase, const std::string& relPath,
                              const ManifestEntry& entry);

}  // namespace core
