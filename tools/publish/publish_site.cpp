// brevane-publish nginx-site: the nginx server block for a server root.
#include <cstdio>
#include <filesystem>

#include "base/file_util.h"
#include "tools/publish/commands.h"
#include "tools/publish/nginx_site.h"
#include "tools/publish/report.h"
#include "tools/publish/server_tree.h"

namespace publish {

namespace fs = std::filesystem;

namespace {

// Works on the text of the path, so the file need not exist and links are not resolved: in /srv,
// "keys/../a.pem" becomes "/srv/a.pem". If the current folder cannot be found, the path is
// normalized as given.
std::string absolute(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return (ec ? fs::path(path) : p).lexically_normal().string();
}

}  // namespace

// The server block goes to standard output and all messages to standard error, so the output can
// be redirected into a file.
int runNginxSite(const Args& args) {
    SiteOptions options;
    // Used for the path alone: the tree is neither created nor locked.
    options.root = ServerTree(args.value("--root")).root();
    options.listen = args.value("--listen");
    options.cert = absolute(args.value("--cert"));
    options.key = absolute(args.value("--key"));
    options.serverName = args.value("--server-name");
    options.prefix = args.value("--prefix");
    options.brotli = args.flag("--brotli");
    const std::string problem = siteOptionsProblem(options);
    if (!problem.empty()) {
        printError(problem);
        return kUsage;
    }
    for (const std::string& path : {options.root, options.cert, options.key}) {
        if (!core::fileExists(path)) printWarning(path + " does not exist (yet)");
    }
    const std::string site = nginxSite(options);
    std::fwrite(site.data(), 1, site.size(), stdout);
    // The flush is where a full disk or a closed pipe shows up, so its result decides the exit
    // code.
    return std::fflush(stdout) == 0 ? kOk : kFailed;
}

}  // namespace publish
