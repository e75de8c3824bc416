#include "tests/publish/publish_fixture.h"

#include <filesystem>

namespace publishtest {

namespace fs = std::filesystem;

testsupport::RunResult PublishTest::publish(std::vector<std::string> args) const {
    args.insert(args.begin(), BREVANE_PUBLISH);
    args.insert(args.begin() + 2, {"--root", root()});
    return testsupport::runProgram(args);
}

void PublishTest::publishOk(const std::vector<std::string>& args) const {
    const testsupport::RunResult r = publish(args);
    ASSERT_EQ(r.code, 0) << args[0] << ":\n" << r.out << r.err;
}

std::map<std::string, std::string> PublishTest::treeFiles() const {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root()).string();
        if (it->is_regular_file() && rel != ".lock") files[rel] = testsupport::readFile(it->path());
    }
    return files;
}

}  // namespace publishtest
