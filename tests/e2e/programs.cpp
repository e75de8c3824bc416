/*
 * Starts the two programs under test as child processes and writes the configuration that
 * brevane-cli reads. Each runner puts a program path first in argv and appends the caller's
 * arguments unchanged and in order. Constructing a CliCopy places the copied executable and its
 * launcher-config.json in one folder, so run and start launch that copy with that configuration.
 */
#include "tests/e2e/programs.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace e2e {

RunResult runPublish(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BREVANE_PUBLISH};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
}

std::string launcherConfigJson(const std::string& updaterUrl, const std::string& os,
                               const std::map<std::string, std::string>& clients,
                               const std::vector<std::string>& trustedKeys) {
    nlohmann::json doc = {{"UPDATER_URL", updaterUrl},
                          {"WEBSITE_URL", "https://www.brevane.example"},
                          {"BACKGROUND", "background.png"},
                          {"CLIENTS", {{os, clients}}}};
    // Without keys the field is left out altogether, not written as an empty list.
    if (!trustedKeys.empty()) doc["TRUSTED_KEYS"] = trustedKeys;
    return doc.dump(2);
}

CliCopy::CliCopy(const std::string& updaterUrl) : path_(dir_.file("brevane-cli")) {
    std::error_code ec;
    std::filesystem::copy_file(BREVANE_CLI, path_, ec);
    // ASSERT cannot be used in a constructor, so a failed copy is recorded and construction goes
    // on.
    EXPECT_FALSE(ec) << "cannot copy " << BREVANE_CLI << ": " << ec.message();
    testsupport::writeFile(dir_.file("launcher-config.json"),
                           launcherConfigJson(updaterUrl, "Linux", {{"64-bit", kGameExe}}));
}

RunResult CliCopy::run(const std::vector<std::string>& args, int timeoutMs) const {
    std::vector<std::string> argv = {path_};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, timeoutMs);
}

bool CliCopy::start(testsupport::ChildProcess& process,
                    const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {path_};
    argv.insert(argv.end(), args.begin(), args.end());
    return process.start(argv);
}

}  // namespace e2e
