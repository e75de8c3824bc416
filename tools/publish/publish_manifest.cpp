/*
 * Turns a list of items into a published manifest. Every item is hashed first, the manifest text
 * is built from those digests, the objects the store lacks are copied in and flushed, and the
 * manifest document is replaced last. A failure before that last step returns early, so the
 * manifest in place goes on naming objects that were there before. The stats are filled along the
 * way, also on runs that fail.
 */
#include "tools/publish/publish_manifest.h"

#include <future>
#include <set>

#include "base/file_util.h"
#include "platform/signals.h"
#include "tools/publish/manifest_doc.h"
#include "tools/publish/report.h"

namespace publish {

bool publishManifest(ServerTree& tree, std::vector<Item>& items, const std::string& rel,
                     PublishStats& stats) {
    for (const Item& item : items)
        stats.totalBytes += item.size;
    {
        Progress progress("hashing", stats.totalBytes);
        for (Item& item : items) {
            if (!hashSource(item.source, item.from, progress, item.digest)) {
                progress.finish();
                if (!platform::interruptRequested()) printError("cannot read " + item.from);
                return false;
            }
        }
    }
    // Until here the total was the sum of expected sizes, needed for the progress bar. It is
    // counted again from the sizes the hashing pass found.
    stats.totalBytes = 0;
    core::Manifest manifest;
    for (const Item& item : items) {
        // With two items of the same path, the later one wins.
        manifest[item.path] = core::ManifestEntry{item.digest.sha256, item.digest.size};
        stats.totalBytes += item.digest.size;
    }
    std::string error;
    const std::string text = manifestText(manifest, error);
    if (text.empty()) {
        printError(error);
        return false;
    }

    // A large manifest's compressed copies take seconds: made on the other core while the
    // files are stored. Waited for on every way out.
    std::future<EncodedCopies> encoded = std::async(std::launch::async, encodeAll, text);

    std::vector<const Item*> toStore;
    std::set<std::string> planned;
    for (const Item& item : items) {
        // planned catches items with equal content: nothing is stored during this loop, so
        // hasObject() would say no to both and the bytes would be counted twice.
        if (tree.hasObject(item.digest) || !planned.insert(item.digest.sha256).second) continue;
        toStore.push_back(&item);
        stats.newBytes += item.digest.size;
        ++stats.newFiles;
    }
    {
        Progress progress("storing", stats.newBytes);
        for (const Item* item : toStore) {
            if (!tree.storeObject(item->digest, item->source, item->from, progress, error)) {
                progress.finish();
                if (!platform::interruptRequested()) printError(error);
                return false;
            }
        }
    }
    // Has to come before the manifest is replaced; otherwise a power cut could leave a manifest
    // naming objects that did not reach the disk.
    if (!tree.syncStore()) {
        printError("cannot flush the store to disk");
        return false;
    }
    std::string before;
    // Compared now because publishDocument() overwrites the old text. A manifest that is missing
    // or unreadable counts as changed.
    stats.manifestChanged = !core::readTextFile(tree.path(rel), before) || before != text;
    const EncodedCopies copies = encoded.get();
    if (!tree.publishDocument(rel, text, error, &copies)) {
        printError(error);
        return false;
    }
    return true;
}

}  // namespace publish
