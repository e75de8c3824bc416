#include "tools/publish/manifest_doc.h"

#include <nlohmann/json.hpp>

#include "base/file_util.h"
#include "core/http_client.h"
#include "core/json_document.h"
#include "tools/publish/server_tree.h"
#include "tools/publish/utf8.h"

namespace publish {

using Json = nlohmann::json;

std::string jsonSyntaxError(const std::string& text) {
    // Launchers refuse such a document before parsing it; so is it refused here, before a tree of
    // it is built.
    if (!core::jsonDepthWithin(text)) {
        return "nested more than " + std::to_string(core::kMaxJsonDepth) +
               " levels deep; launchers refuse it";
    }
    try {
        const Json parsed =
            Json::parse(text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const Json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
        std::string what = e.what();
        const auto bracket = what.find("] ");
        return bracket == std::string::npos ? what : what.substr(bracket + 2);
    }
    return {};
}

std::string manifestText(const core::Manifest& manifest, std::string& error) {
    std::string text = "{";
    bool first = true;
    for (const auto& [path, entry] : manifest) {
        if (!isValidUtf8(path)) {
            error = "'" + path + "' is not a UTF-8 name";
            return {};
        }
        text += first ? "\n" : ",\n";
        first = false;
        text += "  " + Json(path).dump() + ": {\"hash\": \"" + entry.sha256 +
                "\", \"size\": " + std::to_string(entry.size) + "}";
    }
    text += first ? "}\n" : "\n}\n";
    if (text.size() > core::kMaxBodyBytes) {
        error = "the manifest would be " + std::to_string(text.size()) +
                " bytes; the launcher reads at most " + std::to_string(core::kMaxBodyBytes);
        return {};
    }
    bool parsed = false;
    const core::Manifest back = core::parseManifest(text, &parsed);
    if (!parsed || back.size() != manifest.size()) {
        error = "the manifest does not read back as written";
        return {};
    }
    for (const auto& [path, entry] : manifest) {
        auto it = back.find(path);
        if (it == back.end() || it->second.sha256 != entry.sha256 ||
            it->second.size != entry.size) {
            error = "the manifest does not read back as written ('" + path + "')";
            return {};
        }
    }
    return text;
}

bool readPublishedManifest(const std::string& path, core::Manifest& out,
                           std::vector<std::string>& problems) {
    const std::size_t before = problems.size();
    std::string text;
    if (!core::readTextFile(path, text)) {
        problems.push_back("cannot read " + path);
        return false;
    }
    if (text.size() > core::kMaxBodyBytes) {
        problems.push_back(path + " is larger than the launcher reads (" +
                           std::to_string(core::kMaxBodyBytes) + " bytes)");
    }
    const std::string syntax = jsonSyntaxError(text);
    if (!syntax.empty()) {
        problems.push_back(path + ": " + syntax);
        return false;
    }
    const Json doc = core::parseJsonDocument(text);
    if (!doc.is_object()) {
        problems.push_back(path + ": not a JSON object");
        return false;
    }
    for (const auto& [name, record] : doc.items()) {
        const std::string where = path + ": '" + name + "'";
        if (!record.is_object()) {
            problems.push_back(where + " is not a record");
            continue;
        }
        if (!core::isSafeRelativePath(name)) {
            problems.push_back(where + " is a path the launcher refuses");
            continue;
        }
        auto hash = record.find("hash");
        auto size = record.find("size");
        if (hash == record.end() || !hash->is_string() || !isHexDigest(hash->get<std::string>())) {
            problems.push_back(where + " has no SHA-256 of 64 lower-case hex digits");
            continue;
        }
        if (size == record.end() || !size->is_number_unsigned() ||
            size->get<std::uint64_t>() > core::kMaxManifestFileSize) {
            problems.push_back(where + " has no size between 0 and 10 GiB");
            continue;
        }
        out[name] = core::ManifestEntry{hash->get<std::string>(), size->get<std::uint64_t>()};
    }
    return problems.size() == before;
}

}  // namespace publish
