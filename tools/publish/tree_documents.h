#pragma once

#include <string>
#include <vector>

#include "tools/publish/content.h"

namespace publish {

// A file that a published document names.
struct NamedFile {
    std::string document;  // relative to the tree, e.g. "client/linux/manifest.json"
    std::string path;      // the manifest path, or the installer's file name
    Digest digest;
};

struct TreeDocuments {
    std::vector<NamedFile> objects;     // in the store, named by the manifests
    std::vector<NamedFile> installers;  // in launcher/installers, named by installer metadata
};

// Reads every document under base (a server root, or one of its history folders) that names
// files: the client manifests, the launcher manifest and the installer metadata. False with
// problems when one cannot be read as launchers read it.
bool readTreeDocuments(const std::string& base, TreeDocuments& out,
                       std::vector<std::string>& problems);

}  // namespace publish
