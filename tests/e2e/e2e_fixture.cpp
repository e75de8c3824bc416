/*
 * Publishes client versions into the server root and serves them; each startServer() builds the
 * CLI copy after the server, whose URL holds a newly chosen port.
 */
#include "tests/e2e/e2e_fixture.h"

#include <gtest/gtest.h>

namespace e2e {

bool E2eTest::publishOk(std::vector<std::string> args) {
    // The command stays first, so args must not be empty: {"news", "--from", f} becomes {"news",
    // "--root", root, "--from", f}.
    args.insert(args.begin() + 1, {"--root", serverRoot()});
    const RunResult r = runPublish(args);
    EXPECT_EQ(r.code, 0) << "brevane-publish " << args[0] << ":\n" << r.out << r.err;
    return r.code == 0;
}

void E2eTest::publishClient(const ClientVersion& version) {
    const std::string folder = work_.file("klient gry " + std::to_string(++versions_));
    writeClientFolder(folder, version);
    ASSERT_TRUE(publishOk({"client", "--os", os_, "--from", folder}));
}

void E2eTest::startServer(NginxServer::Options options) {
    server_ = std::make_unique<NginxServer>(serverRoot(), pki_, options);
    cli_ = std::make_unique<CliCopy>(server_->url());
}

std::vector<AccessLine> E2eTest::fileRequests() const {
    return server_->requests("?hash=");
}

std::multiset<std::string> E2eTest::requestedFileDigests() const {
    std::multiset<std::string> out;
    for (const AccessLine& a : fileRequests()) {
        EXPECT_EQ(a.status, 200) << a.uri;
        out.insert(a.uri.substr(a.uri.find("?hash=") + 6));
    }
    return out;
}

}  // namespace e2e
