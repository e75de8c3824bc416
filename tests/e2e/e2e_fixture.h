#pragma once

#include <memory>
#include <set>
#include <string>

#include "tests/e2e/client_version.h"
#include "tests/e2e/nginx_server.h"
#include "tests/e2e/programs.h"
#include "tests/support/app_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace e2e {

// A private APPDATA, a CA the launcher trusts, a server root that brevane-publish fills, nginx
// serving it and a brevane-cli configured for that server.
class E2eTest : public testsupport::AppEnvTest {
  protected:
    void SetUp() override { ASSERT_TRUE(publishOk({"rules"})); }

    // Spaces and letters beyond ASCII in the paths of the tree and of the client folders too.
    std::string serverRoot() const { return work_.file("serwer łódzki"); }
    // brevane-publish <command> --root <server root> <args...>; true when it succeeded.
    bool publishOk(std::vector<std::string> args);
    // Writes the version into a fresh folder ("klient gry <n>") and publishes it as the client
    // of os_.
    void publishClient(const ClientVersion& version);

    void startServer(NginxServer::Options options = {});
    NginxServer& server() { return *server_; }
    CliCopy& cli() { return *cli_; }

    // Requests for client files and assets by digest, as nginx logged them.
    std::vector<AccessLine> fileRequests() const;
    // The digests those requests asked for; each must have been answered with 200.
    std::multiset<std::string> requestedFileDigests() const;

    testsupport::TestPki pki_;
    testsupport::ScopedCaBundle trust_{pki_.caPath()};
    testsupport::TempDir work_;
    int versions_ = 0;
    std::string os_ = "linux";
    std::unique_ptr<NginxServer> server_;
    std::unique_ptr<CliCopy> cli_;
};

}  // namespace e2e
