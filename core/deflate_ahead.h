#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/owned_folder.h"

// Staged files deflated on the machine's cores ahead of the archive writer, which takes them in
// its order and copies them as they are: writing a new data.zip is then bound by the cores
// rather than by one. What is deflated and not yet taken is bounded, so memory stays small.
namespace core {

// A staged file as a zip entry holds it: a raw deflate stream and what the entry records.
struct DeflatedFile {
    std::string data;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    bool ok = false;  // false: the file could not be read as staged
    int systemError = 0;
};

// Deflates staged files at level 1 (fast, as the archive's other new entries), one at a time,
// reusing its state from one file to the next.
class StagedDeflater {
  public:
    StagedDeflater();
    ~StagedDeflater();
    StagedDeflater(const StagedDeflater&) = delete;
    StagedDeflater& operator=(const StagedDeflater&) = delete;

    // expectedSize: the file's size when it was planned; a file of another size is not ok.
    DeflatedFile deflate(const platform::OwnedFolder& staging, const std::string& rel,
                         std::uint64_t expectedSize);

  private:
    struct State;
    State* state_;
    std::vector<unsigned char> block_;
};

class DeflateAhead {
  public:
    // Files up to this size are deflated ahead; larger ones the writer deflates as it goes.
    static constexpr std::uint64_t kMaxFileBytes = 2u << 20;
    // Bytes of files being deflated or deflated and not yet taken, beyond the one the writer
    // waits for: the memory this costs, as a file's deflate stream takes about its size.
    static constexpr std::uint64_t kMaxPendingBytes = 4u << 20;

    // staging must outlive this object.
    explicit DeflateAhead(const platform::OwnedFolder& staging);
    // Stops the workers (each finishes its file) and waits for them.
    ~DeflateAhead();
    DeflateAhead(const DeflateAhead&) = delete;
    DeflateAhead& operator=(const DeflateAhead&) = delete;

    // Adds a staged file before start(); the index the writer takes it by. Files are taken in
    // the order they were added. rel must outlive this object.
    std::size_t add(const std::string& rel, std::uint64_t size);
    void start();
    // The deflated file of index, once it is ready. Each index is taken once, in order.
    DeflatedFile take(std::size_t index);

  private:
    void work();

    // One per entry of a large archive: kept small.
    struct Job {
        const std::string* rel = nullptr;
        std::uint64_t size = 0;
        std::unique_ptr<DeflatedFile> result;
    };

    const platform::OwnedFolder& staging_;
    std::vector<Job> jobs_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;   // the next job a worker starts
    std::size_t taken_ = 0;  // jobs before it have been taken by the writer
    std::uint64_t pending_ = 0;
    bool stopping_ = false;
};

}  // namespace core
