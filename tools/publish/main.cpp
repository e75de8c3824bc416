// brevane-publish: builds the update server's tree that launchers read, and its nginx site.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "tools/publish/args.h"
#include "tools/publish/commands.h"
#include "tools/publish/report.h"

namespace {

using publish::Args;
using publish::CommandSyntax;

const char* kHelp =
    "Usage: brevane-publish <command> --root <server root> [options]\n"
    "\n"
    "Builds the folder tree an update server serves to Brevane launchers, and the nginx site\n"
    "that serves it. Every command checks its input the way launchers read it and refuses\n"
    "what they would not take. Files are stored under their SHA-256, so a new version never\n"
    "changes a file an older manifest names; each manifest is replaced in one step after every\n"
    "file it names is in place. Commands that change the tree wait for each other.\n"
    "\n"
    "Commands:\n"
    "  client --os <os> --from <folder>\n"
    "      Publish a game client folder for one OS (windows, linux or osx). Files whose names\n"
    "      match the OS's client patterns of the client-data rules (the published rules, else\n"
    "      the built-in ones) become loose files; the entries of the folder's data.zip become\n"
    "      the content launchers pack into their data.zip. Anything else is refused.\n"
    "  launcher-assets --from <folder>\n"
    "      Publish the launcher's assets (e.g. background.png). Installers and checksum lists\n"
    "      (*.exe, *.deb, *.pkg, *.dmg, launcher-*, setup-*, SHA256SUMS*) are left out.\n"
    "  installer --os <os> --version <version> --file <path>\n"
    "      Publish a launcher installer and the metadata launchers on that OS check.\n"
    "  news --from <file>\n"
    "      Publish the news document ({\"en\": [{\"type\", \"title\", \"body\", \"ts\",\n"
    "      \"link\"}, ...], \"pl\": [...], ...}); malformed input is refused with its place.\n"
    "  rules [--from <file>] [--force]\n"
    "      Publish the client-data rules: the built-in ones as a starting point, or your file.\n"
    "      Refused when rules are already published (without --from) or when the new rules\n"
    "      would move files of a published client, unless --force.\n"
    "  verify [--key <key.pub>]\n"
    "      Check that every file a published document names is present with its digest, and\n"
    "      that every signature is valid for its document; warns of signatures that expire\n"
    "      within a week.\n"
    "  gc [--keep <duration>]\n"
    "      Remove stored files no document names, keeping those of documents replaced within\n"
    "      the duration (default 24h; e.g. 90s, 30m, 24h, 7d) for launchers mid-update.\n"
    "  nginx-site --listen <address:port> --cert <pem> --key <pem>\n"
    "             [--server-name <name>] [--prefix <path>] [--brotli]\n"
    "      Print an nginx server block that answers launchers from the tree over HTTPS.\n"
    "      With --prefix /api, UPDATER_URL is https://<host>/api. Documents go out as their\n"
    "      gzip copies, with --brotli as their brotli copies (a sixth smaller) to launchers\n"
    "      that take them: that needs nginx's brotli_static module (on Debian the package\n"
    "      libnginx-mod-http-brotli-static).\n"
    "  keygen --out <file> [--root <server root>]\n"
    "      Make an Ed25519 key pair: the private key in <file> (owner-only, never inside a\n"
    "      server root) and the public key in <file>.pub, printed as the TRUSTED_KEYS entry of\n"
    "      launcher-config.json. With --root, the tree signs with it from now on.\n"
    "  resign [--key <file>] [--valid-for <duration>]\n"
    "      Sign every document again without changing it: a new version and expiry (run it\n"
    "      from cron well within the validity, so launchers never see expired signatures).\n"
    "\n"
    "Signatures: client, launcher-assets, installer, news and rules sign what they publish\n"
    "with --key <private key> (or the tree's key from keygen --root), in <document>.sig\n"
    "beside it, valid for --valid-for (default 30d). Launchers with TRUSTED_KEYS take only\n"
    "signed documents.\n"
    "\n"
    "Every command takes --root <server root> (--to is the same option), keygen only\n"
    "optionally. Options may also be written --option=value.\n"
    "\n"
    "Exit codes: 0 done, 1 failed (nothing changed), 2 wrong usage, 130 interrupted.\n";

const std::vector<CommandSyntax>& commands() {
    static const std::vector<CommandSyntax> syntaxes = {
        {"client", {"--root", "--os", "--from"}, {"--key", "--valid-for"}, {}},
        {"launcher-assets", {"--root", "--from"}, {"--key", "--valid-for"}, {}},
        {"installer", {"--root", "--os", "--version", "--file"}, {"--key", "--valid-for"}, {}},
        {"news", {"--root", "--from"}, {"--key", "--valid-for"}, {}},
        {"rules", {"--root"}, {"--from", "--key", "--valid-for"}, {"--force"}},
        {"verify", {"--root"}, {"--key"}, {}},
        {"keygen", {"--out"}, {"--root"}, {}},
        {"resign", {"--root"}, {"--key", "--valid-for"}, {}},
        {"gc", {"--root"}, {"--keep"}, {}},
        {"nginx-site",
         {"--root", "--listen", "--cert", "--key"},
         {"--server-name", "--prefix"},
         {"--brotli"}},
    };
    return syntaxes;
}

int usage(const std::string& problem) {
    std::fprintf(stderr, "brevane-publish: %s\n\n%s", problem.c_str(), kHelp);
    return publish::kUsage;
}

int dispatch(const std::string& name, const Args& args) {
    if (name == "client") return publish::runClient(args);
    if (name == "launcher-assets") return publish::runLauncherAssets(args);
    if (name == "installer") return publish::runInstaller(args);
    if (name == "news") return publish::runNews(args);
    if (name == "rules") return publish::runRules(args);
    if (name == "verify") return publish::runVerify(args);
    if (name == "gc") return publish::runGc(args);
    if (name == "keygen") return publish::runKeygen(args);
    if (name == "resign") return publish::runResign(args);
    return publish::runNginxSite(args);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> argvList(argv + 1, argv + argc);
    if (argvList.empty()) return usage("no command given");
    const std::string name = argvList[0];
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(kHelp, stdout);
        return publish::kOk;
    }
    for (const CommandSyntax& syntax : commands()) {
        if (syntax.name != name) continue;
        Args args;
        std::string error;
        if (!publish::parseArgs(syntax, {argvList.begin() + 1, argvList.end()}, args, error)) {
            return usage(error);
        }
        platform::catchInterrupts();
        return dispatch(name, args);
    }
    return usage("unknown command: " + name);
}
