#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Flushes the stream's buffers and the file's data to the disk.
bool syncStream(std::FILE* stream);

// Flushes the data of the file at path, written by someone else, to the disk.
bool syncFile(const std::string& path);

// Asks the OS to start writing the file's changed data to disk without waiting for it, so that
// a later syncFile has little left to do. Best effort.
void startWriteback(const std::string& path);
void startWriteback(std::FILE* stream);

// Makes a rename or creation inside the folder durable.
bool syncDirectory(const std::string& dir);

}  // namespace platform
