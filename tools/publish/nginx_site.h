#pragma once

#include <string>

namespace publish {

struct SiteOptions {
    std::string root;    // absolute server root
    std::string listen;  // "127.0.0.1:8443", "[::1]:443" or "443"
    std::string cert;    // absolute PEM paths
    std::string key;
    std::string serverName;  // empty: any
    std::string prefix;      // "" or "/api": the path of UPDATER_URL on this host
    // Documents also go out as their brotli copies (nginx's brotli_static module).
    bool brotli = false;
};

// Why the options cannot go into an nginx configuration; empty when they can.
std::string siteOptionsProblem(const SiteOptions& options);

// An nginx server block that answers every request of the launcher from the tree, and nothing
// else.
std::string nginxSite(const SiteOptions& options);

}  // namespace publish
