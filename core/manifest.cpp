#include "core/manifest.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "core/document_trust.h"
#include "core/json_document.h"
#include "core/staging_area.h"
#include "core/update_server.h"
#include "platform/owned_folder.h"

namespace core {

namespace {

bool hasDotDotComponent(const std::string& path) {
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// Whether path already is as normalizedPath gives it: no "", "." or ".." component.
bool isNormalized(const std::string& path) {
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string::size_type length = end - start;
        if (length == 0 ||
            (path[start] == '.' && (length == 1 || (length == 2 && path[start + 1] == '.'))))
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string normalizedPath(const std::string& path) {
    // Most paths are: they need no taking apart.
    if (isNormalized(path)) return path;
    std::vector<std::string> parts;
    if (!platform::pathComponents(path, parts)) return {};
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

bool isSafeRelativePath(const std::string& path) {
    if (path.empty()) return false;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    if (path[0] == '/' || path[0] == '\\') return false;
    if (path.find('\\') != std::string::npos) return false;
    // A root or a drive, on either system, starts with a separator or holds a ':': both are
    // refused above, so the path needs no taking apart as a native one.
    if (path.find(':') != std::string::npos) return false;
    return !hasDotDotComponent(path);
}

namespace {

// The manifest read as it is parsed, record by record: a document tree of a large client's
// manifest costs several times its text. What it keeps is what a tree would give: the last of
// duplicate names, other members ignored.
class ManifestReader : public nlohmann::json_sax<nlohmann::json> {
  public:
    Manifest take() {
        std::uint64_t invalid = invalid_.size();
        // A name given plainly wins over its other spellings; of those, the first in name order.
        for (auto& [name, row] : respelled_) {
            if (!manifest_.emplace(row.first, std::move(row.second)).second) ++invalid;
        }
        if (invalid > 0) {
            logWarn("parseManifest: skipped " + std::to_string(invalid) + " invalid entries");
        }
        return std::move(manifest_);
    }

    bool null() override { return value(Kind::other); }
    bool boolean(bool) override { return value(Kind::other); }
    bool number_integer(number_integer_t n) override {
        return value(Kind::number, static_cast<double>(n));
    }
    bool number_unsigned(number_unsigned_t n) override {
        return value(Kind::number, static_cast<double>(n));
    }
    bool number_float(number_float_t n, const string_t&) override { return value(Kind::number, n); }
    bool string(string_t& text) override { return value(Kind::string, 0, &text); }
    bool binary(binary_t&) override { return value(Kind::other); }
    // A document nested deeper than any manifest is refused where it passes the limit.
    bool start_object(std::size_t) override {
        return value(Kind::object) && ++depth_ <= kMaxJsonDepth;
    }
    bool start_array(std::size_t) override {
        return value(Kind::other) && ++depth_ <= kMaxJsonDepth;
    }
    bool end_object() override { return end(); }
    bool end_array() override { return end(); }
    bool key(string_t& text) override {
        if (depth_ == 1) {
            name_.assign(text);  // the parser's buffer stays as large as a name needs
        } else if (depth_ == 2 && inRecord_) {
            member_ = text == "hash" ? Member::hash : text == "size" ? Member::size : Member::other;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    enum class Kind { object, string, number, other };
    enum class Member { hash, size, other };

    bool value(Kind kind, double number = 0, string_t* text = nullptr) {
        if (depth_ == 0) return kind == Kind::object;  // only an object is a manifest
        if (depth_ == 1) {
            // A later record of the same name replaces the earlier one, whatever it holds.
            // Names come in order in a published manifest: one past the last kept is not there.
            if (!manifest_.empty() && !(manifest_.rbegin()->first < name_)) manifest_.erase(name_);
            respelled_.erase(name_);
            invalid_.erase(name_);
            inRecord_ = kind == Kind::object;
            hash_.clear();
            hasSize_ = false;
            member_ = Member::other;
            return true;
        }
        if (depth_ != 2 || !inRecord_) return true;
        if (member_ == Member::hash) {
            if (kind == Kind::string) {
                hash_.assign(*text);  // a copy is as long as the text; the buffer is longer
            } else {
                hash_.clear();
            }
        } else if (member_ == Member::size) {
            hasSize_ = kind == Kind::number;
            size_ = number;
        }
        return true;
    }

    bool end() {
        if (--depth_ == 1 && inRecord_) {
            inRecord_ = false;
            addRecord();
        }
        return true;
    }

    void addRecord() {
        std::string path = normalizedPath(name_);
        if (!isSafeRelativePath(name_) || path.empty() || isReservedPath(path)) {
            invalid_.insert(name_);
            return;
        }
        std::uint64_t size = 0;
        if (hasSize_) {
            // Written so that a NaN also lands on the invalid side.
            if (!(size_ >= 0 && size_ <= static_cast<double>(kMaxManifestFileSize))) {
                invalid_.insert(name_);
                return;
            }
            size = static_cast<std::uint64_t>(size_);
        }
        if (hash_.empty()) return;
        if (path != name_) {
            respelled_[name_] = {std::move(path), ManifestEntry{hash_, size}};
        } else if (manifest_.empty() || manifest_.rbegin()->first < path) {
            manifest_.emplace_hint(manifest_.end(), std::move(path),
                                   ManifestEntry{std::move(hash_), size});
        } else {
            manifest_.insert_or_assign(std::move(path), ManifestEntry{std::move(hash_), size});
        }
    }

    Manifest manifest_;
    // Other spellings of a path ("./a", "a//b"), by name: few, and settled at the end.
    std::map<std::string, std::pair<std::string, ManifestEntry>> respelled_;
    std::set<std::string> invalid_;  // names of invalid records
    std::size_t depth_ = 0;
    string_t name_;
    bool inRecord_ = false;
    Member member_ = Member::other;
    std::string hash_;
    bool hasSize_ = false;
    double size_ = 0;
};

}  // namespace

Manifest parseManifest(const std::string& text, bool* parsedOk) {
    if (parsedOk) *parsedOk = false;
    ManifestReader reader;
    if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json,
                                   /*strict=*/true, /*ignore_comments=*/false)) {
        return {};
    }
    if (parsedOk) *parsedOk = true;
    return reader.take();
}

std::optional<Manifest> fetchManifest(const std::string& url, long timeoutSeconds,
                                      const CancelFn& shouldCancel) {
    std::optional<std::string> body = fetchServerDocument(url, timeoutSeconds, shouldCancel);
    if (!body) return std::nullopt;
    bool parsedOk = false;
    Manifest manifest = parseManifest(*body, &parsedOk);
    if (!parsedOk) {
        logWarn("manifest invalid: " + url);
        return std::nullopt;
    }
    return manifest;
}

std::optional<Manifest> fetchClientManifest(const std::string& updaterUrl,
                                            const CancelFn& shouldCancel) {
    const std::string url = clientManifestUrl(updaterUrl);
    std::optional<Manifest> manifest = fetchManifest(url, kClientManifestTimeout, shouldCancel);
    if (!manifest) return std::nullopt;
    if (manifest->empty()) {
        // Planning against nothing would remove every entry of data.zip.
        logWarn("client manifest has no valid entries - refusing to plan against it: " + url);
        return std::nullopt;
    }
    return manifest;
}

}  // namespace core
