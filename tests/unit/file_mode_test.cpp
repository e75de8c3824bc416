/*
 * Checks platform::makeExecutable() and platform::hasExecutableHeader() on small files in a
 * temporary folder, the first by the mode bits it leaves, the second by varying the leading bytes.
 */
#include "platform/file_mode.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/app_env.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

// Keeps the set-uid, set-gid and sticky bits along with the permissions. Returns 0 when stat
// fails.
mode_t modeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class FileModeTest : public testsupport::AppEnvTest {
  protected:
    TempDir dir_;
};

// Each class that may read also gains execute, and the other bits stay: 0640 has read for owner
// and group, so 0110 is added and gives 0750. Mode 0000 stays as it is and still counts as
// success.
TEST_F(FileModeTest, ExecuteFollowsReadPermission) {
    struct Case {
        mode_t before;
        mode_t after;
    };
    const Case cases[] = {
        {0644, 0755}, {0600, 0700}, {0640, 0750}, {0444, 0555},   {0755, 0755},
        {0204, 0205}, {0000, 0000}, {0100, 0100}, {04644, 04755},
    };
    for (const Case& c : cases) {
        const std::string path = dir_.file("client");
        // The literal is split because \x7fE would be read as one hex escape.
        writeFile(path,
                  "\x7f"
                  "ELF");
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        EXPECT_TRUE(platform::makeExecutable(path)) << std::oct << c.before;
        EXPECT_EQ(modeOf(path), c.after) << std::oct << c.before;
    }
}

TEST_F(FileModeTest, MissingFileFailsWithAWarning) {
    testsupport::LogTail log;
    EXPECT_FALSE(platform::makeExecutable(dir_.file("missing")));
    EXPECT_EQ(log.count("[WARN] makeExecutable failed: " + dir_.file("missing") + " (err=2)"), 1u);
}

// The ELF case passes its length, as the string would otherwise stop before its null byte. Two
// bytes suffice for a script.
TEST_F(FileModeTest, RecognisesProgramsByTheirFirstBytes) {
    struct Case {
        std::string bytes;
        bool program;
    };
    const Case cases[] = {
        {std::string("\x7f"
                     "ELF\x02\x01\x01\0",
                     8),
         true},
        {"#!/bin/sh\necho hi\n", true},
        {"#!", true},
        {"#", false},
        {"\x7f"
         "EL",
         false},
        {"MZ\x90\0", false},
        {"PK\x03\x04", false},
        {" #!/bin/sh", false},
        {"", false},
    };
    for (const Case& c : cases) {
        writeFile(dir_.file("f"), c.bytes);
        EXPECT_EQ(platform::hasExecutableHeader(dir_.file("f")), c.program)
            << ::testing::PrintToString(c.bytes);
    }
    EXPECT_TRUE(platform::hasExecutableHeader("/bin/sleep"));
    EXPECT_FALSE(platform::hasExecutableHeader(dir_.file("missing")));
}

}  // namespace
