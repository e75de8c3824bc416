#pragma once

#include <zip.h>

#include <cstdio>
#include <string>

#include "core/deflate_ahead.h"
#include "platform/owned_folder.h"

// libzip sources over whole files that move data in large blocks. libzip's own file sources go
// through stdio in 4 KiB pieces with a seek before each, which dominates the time of copying a
// large archive.
namespace core {

// A seekable read-only source over the regular file rel below folder (never through a link), for
// zip_open_from_source or as the data of a new entry. The file is opened only while libzip reads
// it, so many such sources cost no open files; folder must outlive the source. Null (error set)
// when rel is not a regular file.
zip_source_t* createFileReadSource(const platform::OwnedFolder& folder, const std::string& rel,
                                   zip_error_t* error);

// The target of a new archive opened with ZIP_CREATE | ZIP_TRUNCATE: libzip writes straight into
// stream, an empty file of the caller's, which stays the caller's to flush, close or remove
// (also when libzip rolls back or finds no entry to write). The data is handed to the OS for
// writing out as it goes, so that a final flush has little left to wait for.
zip_source_t* createFileWriteSource(std::FILE* stream, zip_error_t* error);

// The data of a new entry: the staged file that ahead deflates as its job index, copied as it
// is. It is taken from ahead when libzip first asks about it, which libzip does entry by entry
// in archive order while it writes; ahead must outlive the source.
zip_source_t* createDeflatedSource(DeflateAhead& ahead, std::size_t index, std::int64_t modifiedNs,
                                   zip_error_t* error);

}  // namespace core
