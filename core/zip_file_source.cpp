#include "core/zip_file_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_sync.h"

namespace core {

namespace {

// A read that does not continue the previous block (a local header) fetches little; reads that
// stream on through entry data fetch large blocks.
constexpr std::uint64_t kSmallRead = 4 * 1024;
constexpr std::uint64_t kLargeRead = 1024 * 1024;
constexpr std::size_t kWriteBlock = 1024 * 1024;
constexpr std::uint64_t kWritebackEvery = 32 * 1024 * 1024;

// Callers set errno to 0 before the call they check, so a failure that does not set it, such as a
// short read, is reported as EIO and not as some older error.
int lastErrno() {
    return errno != 0 ? errno : EIO;
}

// What every source here reports when a command fails.
class SourceError {
  public:
    SourceError() { zip_error_init(&error_); }
    ~SourceError() { zip_error_fini(&error_); }
    // zip_error_t can own a message string that zip_error_fini frees; a copy would free it twice.
    SourceError(const SourceError&) = delete;
    SourceError& operator=(const SourceError&) = delete;

  protected:
    zip_int64_t fail(int zipError, int systemError) {
        zip_error_set(&error_, zipError, systemError);
        return -1;
    }

    zip_error_t error_;
};

class FileReader : SourceError {
  public:
    // Size and time are fixed here, from the status taken when the source was made. A file that
    // shrinks afterwards fails in read(), and bytes appended later are not read.
    FileReader(const platform::OwnedFolder& folder, std::string rel,
               const platform::NodeStatus& status)
        : folder_(folder),
          rel_(std::move(rel)),
          size_(status.size),
          modified_(static_cast<time_t>(status.modifiedNs / 1000000000)) {}
    ~FileReader() { closeFile(); }

    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
            case ZIP_SOURCE_OPEN:
                closeFile();
                errno = 0;
                in_ = folder_.openFile(rel_);
                if (!in_) return fail(ZIP_ER_OPEN, lastErrno());
                std::setvbuf(in_, nullptr, _IONBF, 0);  // blocks are buffered here
                position_ = 0;
                // An empty block makes the first read() fetch afresh, whatever bufferStart_ still
                // says from an earlier opening.
                buffer_.clear();
                return 0;
            case ZIP_SOURCE_READ:
                return read(static_cast<char*>(data), len);
            case ZIP_SOURCE_CLOSE:
                closeFile();
                // libzip keeps every source of an archive until it is written: a closed one
                // must not hold its block, or a build holds one per entry at once.
                std::vector<char>().swap(buffer_);
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
                if (!st) return -1;
                zip_stat_init(st);
                st->size = size_;
                st->mtime = modified_;
                st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
                return sizeof(zip_stat_t);
            }
            // Only position_ moves; the stream itself is repositioned by read() when it fetches
            // the next block. On a target outside 0 to size_ the helper has already filled error_.
            case ZIP_SOURCE_SEEK: {
                zip_int64_t to =
                    zip_source_seek_compute_offset(position_, size_, data, len, &error_);
                if (to < 0) return -1;
                position_ = static_cast<std::uint64_t>(to);
                return 0;
            }
            case ZIP_SOURCE_TELL:
                return static_cast<zip_int64_t>(position_);
            // Answering 0 makes libzip refuse a file of zero bytes instead of taking it for an
            // empty archive.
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
    void closeFile() {
        if (in_) std::fclose(in_);
        in_ = nullptr;
    }

    // Each turn of the loop either fetches the block that holds position_ or copies from it, so
    // one call may span several blocks. It returns less than len only at the end of the file, and
    // 0 once there.
    zip_int64_t read(char* out, zip_uint64_t len) {
        zip_uint64_t done = 0;
        while (done < len && position_ < size_) {
            const std::uint64_t bufferEnd = bufferStart_ + buffer_.size();
            if (position_ < bufferStart_ || position_ >= bufferEnd) {
                // With bytes 0 to 4095 held, a read at 4096 or 5000 counts as streaming and
                // fetches up to 1 MiB. A jump to 500000 does not: 30 bytes asked for there fetch 4
                // KiB.
                const bool streaming = !buffer_.empty() && position_ >= bufferEnd &&
                                       position_ - bufferEnd < kSmallRead;
                const std::uint64_t block =
                    streaming ? kLargeRead : std::clamp(len - done, kSmallRead, kLargeRead);
                // Cut to what is left of the file, so that anything less than a full fread is an
                // error. The loop condition guarantees at least one byte.
                buffer_.resize(static_cast<std::size_t>(std::min(block, size_ - position_)));
                bufferStart_ = position_;
                errno = 0;
                if (!in_ || fseeko(in_, static_cast<off_t>(position_), SEEK_SET) != 0 ||
                    std::fread(buffer_.data(), 1, buffer_.size(), in_) != buffer_.size()) {
                    // A partly filled block must not be served by a later read.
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

    const platform::OwnedFolder& folder_;
    std::string rel_;
    std::uint64_t size_;
    time_t modified_;
    std::FILE* in_ = nullptr;
    std::vector<char> buffer_;
    // File offset of the first byte in buffer_. position_ may lie outside the block until read()
    // replaces it.
    std::uint64_t bufferStart_ = 0;
    std::uint64_t position_ = 0;
};

class FileWriter : SourceError {
  public:
    // stream must not have been read or written yet, since setvbuf has to come before any other
    // operation on it.
    explicit FileWriter(std::FILE* out) : out_(out) {
        std::setvbuf(out_, nullptr, _IONBF, 0);  // blocks are buffered here
    }

    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
            case ZIP_SOURCE_STAT:
                // There is never an archive to read here: libzip then starts an empty one.
                return fail(ZIP_ER_READ, ENOENT);
            case ZIP_SOURCE_BEGIN_WRITE:
                errno = 0;
                if (fseeko(out_, 0, SEEK_SET) != 0) return fail(ZIP_ER_OPEN, lastErrno());
                buffer_.clear();
                bufferStart_ = position_ = length_ = unsynced_ = 0;
                return 0;
            case ZIP_SOURCE_WRITE:
                return write(static_cast<const char*>(data), len);
            // Targets beyond length_ are refused, so libzip can go back over what it wrote but
            // cannot leave a gap.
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
                // The last block is usually below kWriteBlock and still pending. Syncing and
                // closing the stream are left to the caller.
                if (!flush()) return -1;
                errno = 0;
                if (std::fflush(out_) != 0) return fail(ZIP_ER_WRITE, lastErrno());
                return 0;
            case ZIP_SOURCE_ROLLBACK_WRITE:
            case ZIP_SOURCE_REMOVE:
                // The file is the caller's to remove.
                buffer_.clear();
                return 0;
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error_, data, len);
            case ZIP_SOURCE_SUPPORTS:
                return ZIP_SOURCE_SUPPORTS_WRITABLE;
            default:
                return fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

  private:
    // Writes that land inside or right after the pending block (libzip goes back to complete
    // each local header) join it; anything else writes the block out first.
    zip_int64_t write(const char* data, zip_uint64_t len) {
        // With a pending block of 500 bytes from offset 1000, a write at 1500 extends it and one
        // at 1010 overwrites inside it. A write at 200 flushes it and starts a new block there.
        if (buffer_.empty()) {
            bufferStart_ = position_;
        } else if (position_ < bufferStart_ || position_ > bufferStart_ + buffer_.size()) {
            if (!flush()) return -1;
            bufferStart_ = position_;
        }
        const auto at = static_cast<std::size_t>(position_ - bufferStart_);
        // Grows only when the write passes the end; one inside the block must keep the bytes after
        // it.
        if (at + len > buffer_.size()) buffer_.resize(at + static_cast<std::size_t>(len));
        std::memcpy(buffer_.data() + at, data, static_cast<std::size_t>(len));
        position_ += len;
        // Going back to complete a header lowers position_, but the archive stays as long as it
        // was.
        length_ = std::max(length_, position_);
        // A block may exceed kWriteBlock and is then written whole. position_ stays, so the next
        // write finds an empty block and starts a new one there.
        if (buffer_.size() >= kWriteBlock && !flush()) return -1;
        return static_cast<zip_int64_t>(len);
    }

    bool flush() {
        if (buffer_.empty()) return true;
        errno = 0;
        if (fseeko(out_, static_cast<off_t>(bufferStart_), SEEK_SET) != 0 ||
            std::fwrite(buffer_.data(), 1, buffer_.size(), out_) != buffer_.size()) {
            fail(ZIP_ER_WRITE, lastErrno());
            return false;
        }
        // Counted and emptied only after a full write. With blocks of exactly 1 MiB, every 32nd
        // flush starts a writeback.
        unsynced_ += buffer_.size();
        buffer_.clear();
        if (unsynced_ >= kWritebackEvery) {
            platform::startWriteback(out_);
            unsynced_ = 0;
        }
        return true;
    }

    std::FILE* out_;
    std::vector<char> buffer_;
    std::uint64_t bufferStart_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t unsynced_ = 0;
};

// A staged file that DeflateAhead deflated: libzip copies it as it is, as with an entry of
// another archive, and learns sizes and CRC from its stat.
class DeflatedReader : SourceError {
  public:
    DeflatedReader(DeflateAhead& ahead, std::size_t index, time_t modified)
        : ahead_(ahead), index_(index), modified_(modified) {}

    zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error_);
                // The file has to be taken before its fields are read; a failed take has already
                // set error_.
                if (!st || !takeFile()) return -1;
                zip_stat_init(st);
                st->size = file_.size;
                st->comp_size = compressedSize_;
                st->crc = file_.crc;
                st->comp_method = ZIP_CM_DEFLATE;
                st->mtime = modified_;
                st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                             ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
                auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, &error_);
                if (!attributes) return -1;
                // What libzip records for an entry it deflates at level 1 itself.
                attributes->general_purpose_bit_flags = 0x4;
                // Mask 0x6 covers bits 1 and 2; of these, 0x4 sets bit 2 and leaves bit 1 clear.
                attributes->general_purpose_bit_mask = 0x6;
                attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
                return sizeof(zip_file_attributes_t);
            }
            case ZIP_SOURCE_OPEN:
                // Read once: its bytes are let go of as soon as they are written.
                if (!takeFile() || position_ > 0 || released_) return fail(ZIP_ER_READ, EIO);
                return 0;
            case ZIP_SOURCE_READ: {
                const auto n = static_cast<std::size_t>(
                    std::min<zip_uint64_t>(len, file_.data.size() - position_));
                std::memcpy(data, file_.data.data() + position_, n);
                position_ += n;
                return static_cast<zip_int64_t>(n);
            }
            case ZIP_SOURCE_CLOSE:
                // Swapping frees the memory, which clear() need not do.
                std::string().swap(file_.data);
                released_ = true;
                return 0;
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&error_, data, len);
            case ZIP_SOURCE_SUPPORTS:
                // The list ends at -1. It names no seek, so libzip can only read this source from
                // front to back.
                return zip_source_make_command_bitmap(
                    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                    ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
            default:
                return fail(ZIP_ER_OPNOTSUPP, 0);
        }
    }

  private:
    // Asks ahead_ just once, whichever command comes first, and keeps the result. A failed result
    // is kept too, and each later call reports it again.
    bool takeFile() {
        if (!taken_) {
            file_ = ahead_.take(index_);
            // Kept apart from the data, which ZIP_SOURCE_CLOSE empties: a later stat still gives
            // the right compressed size.
            compressedSize_ = file_.data.size();
            taken_ = true;
        }
        if (!file_.ok) zip_error_set(&error_, ZIP_ER_READ, file_.systemError);
        return file_.ok;
    }

    DeflateAhead& ahead_;
    std::size_t index_;
    time_t modified_;
    DeflatedFile file_;
    std::uint64_t compressedSize_ = 0;
    std::size_t position_ = 0;
    bool taken_ = false;
    bool released_ = false;
};

// userdata must be the pointer that wrap() registered with this same Handler type, as the cast
// cannot check it.
template <typename Handler>
zip_int64_t dispatch(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* handler = static_cast<Handler*>(userdata);
    if (cmd == ZIP_SOURCE_FREE) {
        delete handler;
        return 0;
    }
    return handler->handle(data, len, cmd);
}

// Takes ownership of handler. When creation fails there is no source to send ZIP_SOURCE_FREE, so
// the handler is deleted here.
template <typename Handler>
zip_source_t* wrap(Handler* handler, zip_error_t* error) {
    zip_source_t* src = zip_source_function_create(dispatch<Handler>, handler, error);
    if (!src) delete handler;
    return src;
}

}  // namespace

zip_source_t* createFileReadSource(const platform::OwnedFolder& folder, const std::string& rel,
                                   zip_error_t* error) {
    const platform::NodeStatus status = folder.status(rel);
    // Checked at once, so a bad path fails here rather than when libzip opens the source. Only a
    // missing file gives ENOENT; other kinds give EINVAL.
    if (status.kind != platform::NodeKind::file) {
        zip_error_set(error, ZIP_ER_OPEN,
                      status.kind == platform::NodeKind::missing ? ENOENT : EINVAL);
        return nullptr;
    }
    return wrap(new FileReader(folder, rel, status), error);
}

// stream must be open and not null, as the FileWriter constructor uses it straight away.
zip_source_t* createFileWriteSource(std::FILE* stream, zip_error_t* error) {
    return wrap(new FileWriter(stream), error);
}

zip_source_t* createDeflatedSource(DeflateAhead& ahead, std::size_t index, std::int64_t modifiedNs,
                                   zip_error_t* error) {
    // libzip takes whole seconds: 2500000000 ns becomes 2.
    return wrap(new DeflatedReader(ahead, index, static_cast<time_t>(modifiedNs / 1000000000)),
                error);
}

}  // namespace core
