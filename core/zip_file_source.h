#pragma once

#include <zip.h>

#include <string>

// libzip sources over whole files that move data in large blocks. libzip's own file sources go
// through stdio in 4 KiB pieces with a seek before each, which dominates the time of copying a
// large archive.
namespace core {

// A seekable read-only source over path, for zip_open_from_source. Null (error set) when the
// file's size cannot be read.
zip_source_t* createFileReadSource(const std::string& path, zip_error_t* error);

// The target of a new archive opened with ZIP_CREATE | ZIP_TRUNCATE: libzip writes straight to
// path (no temporary file of its own); a rollback removes path. The data is handed to the OS for
// writing out as it goes, so that a final syncFile has little left to wait for.
zip_source_t* createFileWriteSource(const std::string& path, zip_error_t* error);

}  // namespace core
