#include "core/deflate_ahead.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace core {

namespace {

constexpr std::size_t kReadBlock = 256 * 1024;
constexpr unsigned kMaxWorkers = 4;

}  // namespace

struct StagedDeflater::State {
    z_stream z{};
    bool ready = false;
};

StagedDeflater::StagedDeflater() : state_(new State) {
    // Raw deflate (no zlib header), as a zip entry holds it.
    state_->ready =
        deflateInit2(&state_->z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

StagedDeflater::~StagedDeflater() {
    if (state_->ready) deflateEnd(&state_->z);
    delete state_;
}

DeflatedFile StagedDeflater::deflate(const platform::OwnedFolder& staging, const std::string& rel,
                                     std::uint64_t expectedSize) {
    DeflatedFile out;
    z_stream& z = state_->z;
    if (!state_->ready || deflateReset(&z) != Z_OK) {
        out.systemError = ENOMEM;
        return out;
    }
    errno = 0;
    std::FILE* in = staging.openFile(rel);
    if (!in) {
        out.systemError = errno != 0 ? errno : EIO;
        return out;
    }
    // One byte more than expected, so that the end shows in the first read of a small file.
    block_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, expectedSize + 1)));
    out.data.resize(deflateBound(&z, static_cast<uLong>(expectedSize)));
    uLong crc = crc32(0, nullptr, 0);
    bool readOk = true;
    int rc = Z_OK;
    while (rc == Z_OK) {
        const std::size_t got = std::fread(block_.data(), 1, block_.size(), in);
        if (got < block_.size() && std::ferror(in)) {
            readOk = false;
            break;
        }
        out.size += got;
        crc = crc32(crc, block_.data(), static_cast<uInt>(got));
        z.next_in = block_.data();
        z.avail_in = static_cast<uInt>(got);
        const int flush = got < block_.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            if (z.total_out == out.data.size()) out.data.resize(out.data.size() * 2 + 64);
            z.next_out = reinterpret_cast<Bytef*>(&out.data[z.total_out]);
            z.avail_out = static_cast<uInt>(out.data.size() - z.total_out);
            rc = ::deflate(&z, flush);
        } while (rc == Z_OK && (z.avail_in > 0 || (flush == Z_FINISH && z.avail_out == 0)));
        if (flush == Z_FINISH && rc == Z_OK) rc = Z_BUF_ERROR;  // unfinished with room left
    }
    std::fclose(in);
    out.data.resize(z.total_out);
    out.data.shrink_to_fit();
    out.crc = static_cast<std::uint32_t>(crc);
    out.ok = readOk && rc == Z_STREAM_END && out.size == expectedSize;
    if (!out.ok) {
        out.data = std::string();
        out.systemError = EIO;
    }
    return out;
}

DeflateAhead::DeflateAhead(const platform::OwnedFolder& staging) : staging_(staging) {}

DeflateAhead::~DeflateAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

std::size_t DeflateAhead::add(const std::string& rel, std::uint64_t size) {
    jobs_.push_back(Job{&rel, size, nullptr});
    return jobs_.size() - 1;
}

void DeflateAhead::start() {
    if (jobs_.empty()) return;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto count = static_cast<unsigned>(std::min<std::size_t>(
        {static_cast<std::size_t>(std::min(cores, kMaxWorkers)), jobs_.size()}));
    for (unsigned i = 0; i < count; ++i)
        workers_.emplace_back([this] { work(); });
}

void DeflateAhead::work() {
    StagedDeflater deflater;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The job the writer waits for always starts; later ones while the bound allows.
        changed_.wait(lock, [this] {
            return stopping_ || next_ >= jobs_.size() || next_ == taken_ ||
                   pending_ + jobs_[next_].size <= kMaxPendingBytes;
        });
        if (stopping_ || next_ >= jobs_.size()) return;
        const std::size_t index = next_++;
        Job& job = jobs_[index];
        pending_ += job.size;
        lock.unlock();
        auto done = std::make_unique<DeflatedFile>(deflater.deflate(staging_, *job.rel, job.size));
        lock.lock();
        job.result = std::move(done);
        changed_.notify_all();
    }
}

DeflatedFile DeflateAhead::take(std::size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (index >= jobs_.size() || index != taken_) return DeflatedFile{};
    Job& job = jobs_[index];
    changed_.wait(lock, [&] { return job.result != nullptr || workers_.empty(); });
    if (!job.result) return DeflatedFile{};
    DeflatedFile out = std::move(*job.result);
    job.result.reset();
    pending_ -= job.size;
    ++taken_;
    changed_.notify_all();
    return out;
}

}  // namespace core
