#include "tools/publish/tree_key.h"

#include "base/file_util.h"
#include "platform/private_file.h"
#include "tools/publish/duration.h"
#include "tools/publish/report.h"

namespace publish {

namespace {

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace

std::optional<SigningKey> signingKeyFor(const Args& args, const std::string& root, bool& ok) {
    ok = true;
    std::string path = args.value("--key");
    std::string named;
    if (path.empty() && core::readTextFile(root + "/" + kTreeKeyFile, named)) {
        path = trimmed(named);
    }
    if (path.empty()) return std::nullopt;
    ok = false;
    if (insideFolder(path, root)) {
        printError("the signing key " + path +
                   " lies in the served tree; keep it outside the server root");
        return std::nullopt;
    }
    std::string error;
    std::optional<SigningKey> key = SigningKey::load(path, error);
    if (!key) {
        printError(error);
        return std::nullopt;
    }
    if (platform::readableByOthers(path)) {
        printWarning(path + " can be read by other users; only its owner should (chmod 600)");
    }
    ok = true;
    return key;
}

bool openForPublishing(ServerTree& tree, const Args& args) {
    double validFor = static_cast<double>(kDefaultValidSeconds);
    if (args.has("--valid-for")) {
        validFor = parseSeconds(args.value("--valid-for"));
        if (!(validFor >= 60)) {
            printError(
                "--valid-for takes a duration of a minute or more such as 12h or 30d, "
                "not '" +
                args.value("--valid-for") + "'");
            return false;
        }
    }
    bool ok = false;
    const std::optional<SigningKey> key = signingKeyFor(args, tree.root(), ok);
    if (!ok || !tree.open()) return false;
    if (key) tree.signWith(*key, static_cast<std::int64_t>(validFor));
    return true;
}

}  // namespace publish
