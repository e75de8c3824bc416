#include "core/zip_file_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_sync.h"

namespace core {

namespace {

namespace fs = std::filesystem;

// A read that does not continue the previous block (a local header) fetches little; reads that
// stream on through entry data fetch large blocks.
constexpr std::uint64_t kSmallRead = 4 * 1024;
constexpr std::uint64_t kLargeRead = 1024 * 1024;
constexpr std::size_t kWriteBlock = 1024 * 1024;
constexpr std::uint64_t kWritebackEvery = 32 * 1024 * 1024;

int lastErrno() {
    return errno != 0 ? errno : EIO;
}

class FileReader {
  public:
    FileReader(std::string path, std::uint64_t size) : path_(std::move(path)), size_(size) {
        zip_error_init(&error_);
    }
    ~FileReader() { zip_error_fini(&error_); }

    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
            case ZIP_SOURCE_OPEN:
                in_.close();
                in_.clear();
                in_.rdbuf()->pubsetbuf(nullptr, 0);
                errno = 0;
                in_.open(path_, std::ios::binary);
                if (!in_) return fail(ZIP_ER_OPEN, lastErrno());
                position_ = 0;
                buffer_.clear();
                return 0;
            case ZIP_SOURCE_READ:
                return read(static_cast<char*>(data), len);
            case ZIP_SOURCE_CLOSE:
                in_.close();
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
                if (!st) return -1;
                zip_stat_init(st);
                st->size = size_;
                st->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_SEEK: {
                zip_int64_t to =
                    zip_source_seek_compute_offset(position_, size_, data, len, &error_);
                if (to < 0) return -1;
                position_ = static_cast<std::uint64_t>(to);
                return 0;
            }
            case ZIP_SOURCE_TELL:
                return static_cast<zip_int64_t>(position_);
            case ZIP_SOURCE_ACCEPT_EMPTY:
                return 0;
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error_, data, len);
            case ZIP_SOURCE_SUPPORTS:
                return ZIP_SOURCE_SUPPORTS_SEEKABLE |
                       ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
            default:
                return fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

  private:
    zip_int64_t fail(int zipError, int systemError) {
        zip_error_set(&error_, zipError, systemError);
        return -1;
    }

    zip_int64_t read(char* out, zip_uint64_t len) {
        zip_uint64_t done = 0;
        while (done < len && position_ < size_) {
            const std::uint64_t bufferEnd = bufferStart_ + buffer_.size();
            if (position_ < bufferStart_ || position_ >= bufferEnd) {
                const bool streaming = !buffer_.empty() && position_ >= bufferEnd &&
                                       position_ - bufferEnd < kSmallRead;
                const std::uint64_t block =
                    streaming ? kLargeRead : std::clamp(len - done, kSmallRead, kLargeRead);
                buffer_.resize(static_cast<std::size_t>(std::min(block, size_ - position_)));
                bufferStart_ = position_;
                errno = 0;
                in_.clear();
                in_.seekg(static_cast<std::streamoff>(position_));
                in_.read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
                if (in_.gcount() != static_cast<std::streamsize>(buffer_.size())) {
                    buffer_.clear();
                    return fail(ZIP_ER_READ, lastErrno());
                }
                continue;
            }
            const auto n = static_cast<std::size_t>(std::min(len - done, bufferEnd - position_));
            std::memcpy(out + done, buffer_.data() + (position_ - bufferStart_), n);
            done += n;
            position_ += n;
        }
        return static_cast<zip_int64_t>(done);
    }

    std::string path_;
    std::uint64_t size_;
    std::ifstream in_;
    std::vector<char> buffer_;
    std::uint64_t bufferStart_ = 0;
    std::uint64_t position_ = 0;
    zip_error_t error_;
};

class FileWriter {
  public:
    explicit FileWriter(std::string path) : path_(std::move(path)) { zip_error_init(&error_); }
    ~FileWriter() { zip_error_fini(&error_); }

    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
            case ZIP_SOURCE_STAT:
                // There is never an archive to read here: libzip then starts an empty one.
                return fail(ZIP_ER_READ, ENOENT);
            case ZIP_SOURCE_BEGIN_WRITE:
                out_.close();
                out_.clear();
                out_.rdbuf()->pubsetbuf(nullptr, 0);
                errno = 0;
                out_.open(path_, std::ios::binary | std::ios::out | std::ios::trunc);
                if (!out_) return fail(ZIP_ER_OPEN, lastErrno());
                buffer_.clear();
                bufferStart_ = position_ = length_ = unsynced_ = 0;
                return 0;
            case ZIP_SOURCE_WRITE:
                return write(static_cast<const char*>(data), len);
            case ZIP_SOURCE_SEEK_WRITE: {
                zip_int64_t to =
                    zip_source_seek_compute_offset(position_, length_, data, len, &error_);
                if (to < 0) return -1;
                position_ = static_cast<std::uint64_t>(to);
                return 0;
            }
            case ZIP_SOURCE_TELL_WRITE:
                return static_cast<zip_int64_t>(position_);
            case ZIP_SOURCE_COMMIT_WRITE:
                if (!flush()) return -1;
                errno = 0;
                out_.close();
                if (out_.fail()) return fail(ZIP_ER_WRITE, lastErrno());
                return 0;
            case ZIP_SOURCE_ROLLBACK_WRITE:
            case ZIP_SOURCE_REMOVE: {
                out_.close();
                buffer_.clear();
                std::error_code ec;
                fs::remove(path_, ec);
                return 0;
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error_, data, len);
            case ZIP_SOURCE_SUPPORTS:
                return ZIP_SOURCE_SUPPORTS_WRITABLE;
            default:
                return fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

  private:
    zip_int64_t fail(int zipError, int systemError) {
        zip_error_set(&error_, zipError, systemError);
        return -1;
    }

    // Writes that land inside or right after the pending block (libzip goes back to complete
    // each local header) join it; anything else writes the block out first.
    zip_int64_t write(const char* data, zip_uint64_t len) {
        if (buffer_.empty()) {
            bufferStart_ = position_;
        } else if (position_ < bufferStart_ || position_ > bufferStart_ + buffer_.size()) {
            if (!flush()) return -1;
            bufferStart_ = position_;
        }
        const auto at = static_cast<std::size_t>(position_ - bufferStart_);
        if (at + len > buffer_.size()) buffer_.resize(at + static_cast<std::size_t>(len));
        std::memcpy(buffer_.data() + at, data, static_cast<std::size_t>(len));
        position_ += len;
        length_ = std::max(length_, position_);
        if (buffer_.size() >= kWriteBlock && !flush()) return -1;
        return static_cast<zip_int64_t>(len);
    }

    bool flush() {
        if (buffer_.empty()) return true;
        errno = 0;
        out_.seekp(static_cast<std::streamoff>(bufferStart_));
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        if (!out_) {
            fail(ZIP_ER_WRITE, lastErrno());
            return false;
        }
        unsynced_ += buffer_.size();
        buffer_.clear();
        if (unsynced_ >= kWritebackEvery) {
            platform::startWriteback(path_);
            unsynced_ = 0;
        }
        return true;
    }

    std::string path_;
    std::ofstream out_;
    std::vector<char> buffer_;
    std::uint64_t bufferStart_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t unsynced_ = 0;
    zip_error_t error_;
};

template <typename Handler>
zip_int64_t dispatch(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* handler = static_cast<Handler*>(userdata);
    if (cmd == ZIP_SOURCE_FREE) {
        delete handler;
        return 0;
    }
    return handler->handle(data, len, cmd);
}

template <typename Handler>
zip_source_t* wrap(Handler* handler, zip_error_t* error) {
    zip_source_t* src = zip_source_function_create(dispatch<Handler>, handler, error);
    if (!src) delete handler;
    return src;
}

}  // namespace

zip_source_t* createFileReadSource(const std::string& path, zip_error_t* error) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        zip_error_set(error, ZIP_ER_OPEN, ec.value());
        return nullptr;
    }
    return wrap(new FileReader(path, size), error);
}

zip_source_t* createFileWriteSource(const std::string& path, zip_error_t* error) {
    return wrap(new FileWriter(path), error);
}

}  // namespace core
