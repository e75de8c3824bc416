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

// Every change to the files and folders of one file system, made durable in one call: for many
// files, far cheaper than flushing each file and its folder.
class FileSystemFlush {
  public:
    FileSystemFlush() = default;
    ~FileSystemFlush() { close(); }
    FileSystemFlush(const FileSystemFlush&) = delete;
    FileSystemFlush& operator=(const FileSystemFlush&) = delete;

    // Follows the file system that holds path from now on. False when path cannot be opened.
    bool watch(const std::string& path);
    // Makes every change made so far on that file system durable. False when that fails, or
    // when writing back any of its files failed since watch().
    bool flush();
    void close();

  private:
    int fd_ = -1;
};

}  // namespace platform
