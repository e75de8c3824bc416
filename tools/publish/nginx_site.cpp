#include "tools/publish/nginx_site.h"

#include <cctype>

#include "tools/publish/os_table.h"
#include "tools/publish/server_tree.h"

namespace publish {

namespace {

// Paths go into the configuration in double quotes; these would end the quote, start a
// variable or break the line.
bool quotable(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == '$') return false;
    }
    return !text.empty();
}

bool validListen(const std::string& listen) {
    std::string port = listen;
    if (!listen.empty() && listen[0] == '[') {
        const auto close = listen.find("]:");
        if (close == std::string::npos) return false;
        for (char c : listen.substr(1, close - 1)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':') return false;
        }
        port = listen.substr(close + 2);
    } else if (const auto colon = listen.rfind(':'); colon != std::string::npos) {
        for (char c : listen.substr(0, colon)) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
        }
        port = listen.substr(colon + 1);
    }
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    const int n = std::stoi(port);
    return n > 0 && n < 65536;
}

bool validPrefix(const std::string& prefix) {
    if (prefix.empty()) return true;
    if (prefix[0] != '/' || prefix.back() == '/') return false;
    for (unsigned char c : prefix) {
        if (!std::isalnum(c) && c != '/' && c != '-' && c != '_' && c != '.' && c != '~') {
            return false;
        }
    }
    return prefix.find("//") == std::string::npos && prefix.find("/.") == std::string::npos;
}

std::string regexEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '.') out += '\\';
        out += c;
    }
    return out;
}

std::string osAlternatives() {
    std::string list;
    for (const OsInfo& os : knownOses())
        list += (list.empty() ? "" : "|") + os.query;
    return list;
}

}  // namespace

std::string siteOptionsProblem(const SiteOptions& o) {
    if (!quotable(o.root)) return "the server root's path cannot go into an nginx configuration";
    if (!quotable(o.cert) || !quotable(o.key)) {
        return "the certificate's or key's path cannot go into an nginx configuration";
    }
    if (!validListen(o.listen))
        return "--listen takes address:port (or a port), not '" + o.listen + "'";
    if (!o.serverName.empty()) {
        for (unsigned char c : o.serverName) {
            if (!std::isalnum(c) && c != '.' && c != '-' && c != '*') {
                return "--server-name takes a host name, not '" + o.serverName + "'";
            }
        }
    }
    if (!validPrefix(o.prefix)) {
        return "--prefix takes a path such as /api (letters, digits and -._~), not '" + o.prefix +
               "'";
    }
    return {};
}

std::string nginxSite(const SiteOptions& o) {
    const std::string& p = o.prefix;
    const std::string rp = regexEscape(p);
    const std::string root = o.root;
    const std::string oses = osAlternatives();
    // Internal locations: reachable only through the rewrites below, never from outside.
    const std::string in = p + "/.brevane";
    const std::string rin = rp + "/\\.brevane";
    // The publisher writes <document>.gz and .br beside each document, always of its bytes:
    // clients that accept brotli or gzip get that (a manifest shrinks to 0.32 or 0.38), the
    // others the document. Also through proxies: Vary keeps a cache from mixing them.
    const std::string json = std::string(
                                 "        types { }\n"
                                 "        default_type application/json;\n"
                                 "        add_header Cache-Control \"no-store\" always;\n") +
                             (o.brotli ? "        brotli_static on;\n" : "") +
                             "        gzip_static on;\n"
                             "        gzip_proxied any;\n"
                             "        gzip_vary on;\n";
    // Signatures are tiny text, served as they are.
    const std::string sig =
        "        types { }\n"
        "        default_type text/plain;\n"
        "        add_header Cache-Control \"no-store\" always;\n";
    const std::string bytes =
        "        types { }\n"
        "        default_type application/octet-stream;\n";

    // A document of the OS in ?os=: its URL rewrites to an internal location for that OS.
    const auto byOs = [&](const std::string& url, const std::string& name, const std::string& file,
                          const std::string& types, bool meta) {
        std::string b = "    location = " + p + url + " {\n";
        if (meta) b += "        if ($arg_meta != \"1\") {\n            return 404;\n        }\n";
        b += "        rewrite ^ " + in + "/" + name + "/$arg_os? last;\n";
        b += "    }\n";
        b += "    location ~ \"^" + rin + "/" + name + "/(" + oses + ")$\" {\n";
        b += "        internal;\n" + types;
        b += "        alias \"" + root + "/" + file + "\";\n";
        b += "    }\n";
        return b;
    };
    const auto exact = [&](const std::string& url, const std::string& file,
                           const std::string& types) {
        return "    location = " + p + url + " {\n" + types + "        alias \"" + root + "/" +
               file + "\";\n    }\n";
    };

    std::string s;
    s += "# Brevane update server for " + root + ", written by brevane-publish nginx-site.\n";
    s += "# UPDATER_URL: https://<this host>" + p + "\n";
    s += "server {\n";
    s += "    listen " + o.listen + " ssl;\n";
    s += "    server_name " + (o.serverName.empty() ? std::string("_") : o.serverName) + ";\n";
    s += "    ssl_certificate \"" + o.cert + "\";\n";
    s += "    ssl_certificate_key \"" + o.key + "\";\n";
    s += "    ssl_protocols TLSv1.2 TLSv1.3;\n";
    s += "    server_tokens off;\n";
    s += "    sendfile on;\n";
    s += "\n";
    s += "    # Launchers only read.\n";
    s += "    if ($request_method !~ ^(GET|HEAD)$) {\n        return 405;\n    }\n";
    s += "    # Only what launchers ask for is answered; the rest of the tree stays private.\n";
    s += "    location / {\n        return 404;\n    }\n\n";

    s += "    # The client manifest of the OS in ?os=.\n";
    s += byOs("/client/manifest.json", "manifest", "client/$1/manifest.json", json, false) + "\n";

    s += "    # Client files and launcher assets by ?hash=: stored under their digest, never\n";
    s += "    # rewritten, so any cache may keep them for good.\n";
    s += "    location ^~ " + p + "/client/files/ {\n";
    s += "        rewrite ^ " + in + "/object/$arg_hash? last;\n";
    s += "    }\n";
    s += "    location ~ \"^" + rin + "/object/([0-9a-f]{2})([0-9a-f]{62})$\" {\n";
    s += "        internal;\n" + bytes;
    s += "        add_header Cache-Control \"public, max-age=31536000, immutable\";\n";
    s += "        alias \"" + root + "/" + tree::storeDir() + "/$1/$1$2\";\n";
    s += "    }\n\n";

    s += "    # Launcher assets by ?hash=, the installer by its file name.\n";
    s += "    location " + p + "/launcher/files/ {\n";
    s += "        if ($arg_hash != \"\") {\n";
    s += "            rewrite ^ " + in + "/object/$arg_hash? last;\n";
    s += "        }\n";
    s += "        return 404;\n";
    s += "    }\n";
    s += "    location ~ \"^" + rp + "/launcher/files/([^/]+)$\" {\n";
    s += "        if ($arg_hash != \"\") {\n";
    s += "            rewrite ^ " + in + "/object/$arg_hash? last;\n";
    s += "        }\n" + bytes;
    s += "        add_header Cache-Control \"no-store\" always;\n";
    s += "        alias \"" + root + "/" + tree::installersDir() + "/$1\";\n";
    s += "    }\n\n";

    s += "    # The installer metadata of the OS in ?os= (with &meta=1).\n";
    s += byOs("/installer", "installer", "installer/$1.json", json, true) + "\n";

    s += "    # The client-data rules, the launcher asset manifest and the news.\n";
    const std::pair<std::string, std::string> documents[] = {
        {"/launcher/client-data.json", tree::rules()},
        {"/launcher/manifest.json", tree::launcherManifest()},
        {"/launcher/news", tree::news()},
    };
    for (const auto& [url, file] : documents)
        s += exact(url, file, json);
    s += "\n";

    s += "    # The signature beside each document: its path with .sig, its query kept.\n";
    s += byOs("/client/manifest.json.sig", "manifest-sig", "client/$1/manifest.json.sig", sig,
              false);
    s += byOs("/installer.sig", "installer-sig", "installer/$1.json.sig", sig, true);
    for (const auto& [url, file] : documents)
        s += exact(url + ".sig", file + ".sig", sig);
    s += "}\n";
    return s;
}

}  // namespace publish
