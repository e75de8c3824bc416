#include "core/data_zip_record.h"

#include <cctype>
#include <limits>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/file_util.h"
#include "base/log.h"
#include "base/utf8.h"

namespace core {

namespace {

constexpr std::int64_t kRecordVersion = 1;

bool isLowerHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The record read as writeDataZipRecord writes it, straight into its result: a document tree
// of a large client's record would cost several times its text and most of a check's time.
// Any other spelling, even valid JSON, is taken for damage; the record is then written anew.
class RecordText {
  public:
    explicit RecordText(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool literal(std::string_view expected) {
        if (static_cast<std::size_t>(end_ - p_) < expected.size() ||
            expected.compare(0, expected.size(), p_, expected.size()) != 0)
            return false;
        p_ += expected.size();
        return true;
    }

    // A JSON string with the escapes a JSON writer uses; its content must be UTF-8.
    bool string(std::string& out) {
        if (!literal("\"")) return false;
        const char* plain = p_;
        unsigned char any = 0;
        while (p_ != end_ && *p_ != '"' && *p_ != '\\') {
            const auto c = static_cast<unsigned char>(*p_);
            if (c < 0x20) return false;
            any |= c;
            ++p_;
        }
        out.assign(plain, p_);
        while (p_ != end_ && *p_ == '\\') {
            if (!escape(out)) return false;
            while (p_ != end_ && *p_ != '"' && *p_ != '\\') {
                const auto c = static_cast<unsigned char>(*p_);
                if (c < 0x20) return false;
                any |= c;
                out += *p_++;
            }
        }
        if (!literal("\"")) return false;
        return any < 0x80 || isValidUtf8(out);
    }

    // "" or 64 lower-case hex digits: the digest of a name the archive holds more than once is
    // empty. Anything else there is not a digest.
    bool digest(std::string& out) {
        if (literal("\"\"")) {
            out.clear();
            return true;
        }
        if (end_ - p_ < 66 || p_[0] != '"' || p_[65] != '"') return false;
        for (int i = 1; i <= 64; ++i) {
            if (!isLowerHexDigit(p_[i])) return false;
        }
        out.assign(p_ + 1, 64);
        p_ += 66;
        return true;
    }

    template <typename T>
    bool integer(T& out) {
        const bool negative = literal("-");
        if (negative && !std::is_signed<T>::value) return false;
        if (p_ == end_ || *p_ < '0' || *p_ > '9' ||
            (*p_ == '0' && p_ + 1 != end_ && p_[1] >= '0' && p_[1] <= '9'))
            return false;
        // The magnitude of the most negative value is one past the largest.
        const std::uint64_t limit =
            static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
        std::uint64_t value = 0;
        for (; p_ != end_ && *p_ >= '0' && *p_ <= '9'; ++p_) {
            const auto digit = static_cast<std::uint64_t>(*p_ - '0');
            if (value > (limit - digit) / 10) return false;
            value = value * 10 + digit;
        }
        out = negative ? static_cast<T>(0 - value) : static_cast<T>(value);
        return true;
    }

    // Nothing but white space is left.
    bool atEnd() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
        return p_ == end_;
    }

  private:
    bool escape(std::string& out) {
        if (end_ - p_ < 2) return false;
        const char c = p_[1];
        p_ += 2;
        constexpr std::string_view kShort = "\"\\/bfnrt";
        constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
        if (const std::size_t at = kShort.find(c); at != std::string_view::npos) {
            out += kMeant[at];
            return true;
        }
        // \u is written only for control characters: no other code point is expected.
        if (c != 'u' || end_ - p_ < 4 || p_[0] != '0' || p_[1] != '0' || p_[2] < '0' ||
            p_[2] > '7' || !std::isxdigit(static_cast<unsigned char>(p_[3])))
            return false;
        const int low =
            p_[3] <= '9' ? p_[3] - '0' : std::tolower(static_cast<unsigned char>(p_[3])) - 'a' + 10;
        out += static_cast<char>((p_[2] - '0') * 16 + low);
        p_ += 4;
        return true;
    }

    const char* p_;
    const char* end_;
};

}  // namespace

std::optional<EntryDigests> readDataZipRecord(const std::string& recordPath,
                                              const std::string& archivePath,
                                              const FileStamp& stamp) {
    if (!fileExists(recordPath)) return std::nullopt;
    std::string text;
    if (!readTextFile(recordPath, text, kMaxDataZipRecordBytes)) return std::nullopt;
    RecordText record(text);
    std::string archive;
    FileStamp recorded;
    std::int64_t version = 0;
    const bool framed = record.literal("{\"archive\":") && record.string(archive) &&
                        record.literal(",\"changedNs\":") && record.integer(recorded.changeNs) &&
                        record.literal(",\"modifiedNs\":") &&
                        record.integer(recorded.lastWriteNs) && record.literal(",\"size\":") &&
                        record.integer(recorded.size) && record.literal(",\"version\":") &&
                        record.integer(version) && version == kRecordVersion &&
                        record.literal(",\"entries\":{");
    if (!framed) {
        logWarn("data.zip record: " + recordPath + " is damaged or of another version; ignored");
        return std::nullopt;
    }
    if (archive != archivePath || recorded != stamp) return std::nullopt;
    EntryDigests digests;
    std::string name;
    std::string digest;
    bool whole = record.literal("}");
    while (!whole) {
        if (!record.string(name) || !record.literal(":")) break;
        if (!record.digest(digest)) {
            logWarn("data.zip record: " + recordPath + " holds a damaged digest; ignored");
            return std::nullopt;
        }
        // Written in name order; of a name given twice, the last counts.
        if (digests.empty() || digests.rbegin()->first < name) {
            digests.emplace_hint(digests.end(), std::move(name), std::move(digest));
        } else {
            digests.insert_or_assign(std::move(name), std::move(digest));
        }
        if (record.literal("}")) {
            whole = true;
        } else if (!record.literal(",")) {
            break;
        }
    }
    if (!whole || !record.literal("}") || !record.atEnd()) {
        logWarn("data.zip record: " + recordPath + " is damaged or of another version; ignored");
        return std::nullopt;
    }
    return digests;
}

bool writeDataZipRecord(const std::string& recordPath, const std::string& archivePath,
                        const FileStamp& stamp, const EntryDigests& digests) {
    if (!isValidUtf8(archivePath)) return false;
    // Written entry by entry: a document tree of a large client's entries would cost several
    // times the text. The members stand in the order readDataZipRecord expects them.
    std::string text = "{\"archive\":" + nlohmann::json(archivePath).dump() +
                       ",\"changedNs\":" + std::to_string(stamp.changeNs) +
                       ",\"modifiedNs\":" + std::to_string(stamp.lastWriteNs) +
                       ",\"size\":" + std::to_string(stamp.size) +
                       ",\"version\":" + std::to_string(kRecordVersion) + ",\"entries\":{";
    bool first = true;
    for (const auto& [name, digest] : digests) {
        if (!isValidUtf8(name) || !isValidUtf8(digest)) {
            logInfo("data.zip record: not written, an entry name is not UTF-8");
            return false;
        }
        if (!first) text += ',';
        first = false;
        text += nlohmann::json(name).dump();
        text += ':';
        text += nlohmann::json(digest).dump();
        if (text.size() > kMaxDataZipRecordBytes) {
            logInfo("data.zip record: not written, " + std::to_string(digests.size()) +
                    " entries would make it too large");
            return false;
        }
    }
    text += "}}\n";
    if (!ensureParentDir(recordPath) || !writeFileAtomic(recordPath, text)) {
        logWarn("data.zip record: cannot write " + recordPath);
        return false;
    }
    return true;
}

}  // namespace core
