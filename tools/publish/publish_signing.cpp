// brevane-publish keygen and resign: the publisher's key, and signatures renewed in place.
#include <cstdio>
#include <filesystem>

#include "base/file_util.h"
#include "core/base64.h"
#include "tools/publish/commands.h"
#include "tools/publish/report.h"
#include "tools/publish/server_tree.h"
#include "tools/publish/tree_key.h"

namespace publish {

// Writes a new key pair, reads it back and, with --root, records in the tree where the private key
// lies.
int runKeygen(const Args& args) {
    const std::string path = args.value("--out");
    // This ServerTree is not opened; it just turns the argument into the absolute, normalized form
    // that insideFolder() is given. An empty root stands for no --root.
    const std::string root = args.has("--root") ? ServerTree(args.value("--root")).root() : "";
    // Tested before the key is generated, so a refused path leaves no private key in the served
    // tree.
    if (!root.empty() && insideFolder(path, root)) {
        printError("the private key must not lie in the served tree; choose a path outside " +
                   root);
        return kFailed;
    }
    std::string error;
    if (!generateSigningKey(path, error)) {
        printError(error);
        return kFailed;
    }
    // Loading the file just written shows that later commands can read it, and gives the public
    // half printed below.
    std::optional<SigningKey> key = SigningKey::load(path, error);
    if (!key) {
        printError(error);
        return kFailed;
    }
    if (!root.empty()) {
        ServerTree tree(root);
        if (!tree.open()) return failedOrInterrupted();
        std::error_code ec;
        // The tree keeps the path and not the key itself. It is made absolute because later
        // commands may start in another folder.
        const std::string absolute = std::filesystem::absolute(path, ec).string();
        if (!core::writeFileAtomic(tree.path(kTreeKeyFile), absolute + "\n")) {
            printError("cannot write " + tree.path(kTreeKeyFile));
            return kFailed;
        }
        printNote("documents published into " + root + " are signed with this key from now on");
    }
    printNote("private key: " + path + " (keep it secret, outside the server tree)");
    printNote("public key: " + path + ".pub");
    std::printf("key id: %s\nTRUSTED_KEYS entry: \"%s\"\n", key->publicKey().id.c_str(),
                core::base64Encode(key->publicKey().raw).c_str());
    return kOk;
}

// Publishes each signable document again with its own text, which renews the signature and leaves
// the document as it is.
int runResign(const Args& args) {
    ServerTree tree(args.value("--root"));
    // Has to come before the tree is opened: open() creates a missing root, so a mistyped path
    // would end up as a new empty tree.
    if (!core::isDirectory(tree.root())) {
        printError(tree.root() + " is not a folder");
        return kFailed;
    }
    if (!args.has("--key") && !core::fileExists(tree.path(kTreeKeyFile))) {
        printError("resign needs the private key: --key, or a key named with keygen --root");
        return kFailed;
    }
    if (!openForPublishing(tree, args)) return failedOrInterrupted();
    std::size_t count = 0;
    // Stops at the first failure. Documents handled before it keep their renewed signatures and
    // the others their old ones, so the command can simply be run again.
    for (const std::string& rel : signableDocuments(tree.root())) {
        std::string text;
        std::string error;
        if (!core::readTextFile(tree.path(rel), text)) {
            printError("cannot read " + tree.path(rel));
            return kFailed;
        }
        // The same bytes again: only the version and the expiry change.
        if (!tree.publishDocument(rel, text, error)) {
            printError(error);
            return kFailed;
        }
        ++count;
    }
    tree.close();
    printNote("renewed the signatures of " + std::to_string(count) + " documents");
    return kOk;
}

}  // namespace publish
