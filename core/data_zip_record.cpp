#include "core/data_zip_record.h"

#include <nlohmann/json.hpp>

#include "base/file_util.h"
#include "base/log.h"
#include "base/utf8.h"
#include "core/json_document.h"

namespace core {

namespace {

constexpr std::int64_t kRecordVersion = 1;

// 64 lower-case hex digits, or empty: the digest of a name the archive holds more than once.
bool isRecordedDigest(const std::string& digest) {
    if (digest.empty()) return true;
    if (digest.size() != 64) return false;
    for (const char c : digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

template <typename T>
bool readNumber(const nlohmann::json& doc, const char* key, T& out) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_number_integer()) return false;
    out = it->get<T>();
    return true;
}

}  // namespace

std::optional<EntryDigests> readDataZipRecord(const std::string& recordPath,
                                              const std::string& archivePath,
                                              const FileStamp& stamp) {
    if (!fileExists(recordPath)) return std::nullopt;
    std::string text;
    if (!readTextFile(recordPath, text, kMaxDataZipRecordBytes)) return std::nullopt;
    const nlohmann::json doc = parseJsonDocument(text);
    FileStamp recorded;
    std::int64_t version = 0;
    const bool framed = doc.is_object() && readNumber(doc, "version", version) &&
                        version == kRecordVersion && doc.contains("archive") &&
                        doc["archive"].is_string() && doc.contains("entries") &&
                        doc["entries"].is_object() && readNumber(doc, "size", recorded.size) &&
                        readNumber(doc, "modifiedNs", recorded.lastWriteNs) &&
                        readNumber(doc, "changedNs", recorded.changeNs);
    if (!framed) {
        logWarn("data.zip record: " + recordPath + " is damaged or of another version; ignored");
        return std::nullopt;
    }
    if (doc["archive"].get<std::string>() != archivePath || recorded != stamp) return std::nullopt;
    EntryDigests digests;
    for (const auto& [name, digest] : doc["entries"].items()) {
        if (!digest.is_string() || !isRecordedDigest(digest.get<std::string>())) {
            logWarn("data.zip record: " + recordPath + " holds a damaged digest; ignored");
            return std::nullopt;
        }
        digests[name] = digest.get<std::string>();
    }
    return digests;
}

bool writeDataZipRecord(const std::string& recordPath, const std::string& archivePath,
                        const FileStamp& stamp, const EntryDigests& digests) {
    if (!isValidUtf8(archivePath)) return false;
    const nlohmann::json head = {{"version", kRecordVersion},
                                 {"archive", archivePath},
                                 {"size", stamp.size},
                                 {"modifiedNs", stamp.lastWriteNs},
                                 {"changedNs", stamp.changeNs}};
    // Written entry by entry: a document tree of a large client's entries would cost several
    // times the text.
    std::string text = head.dump();
    text.pop_back();
    text += ",\"entries\":{";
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
