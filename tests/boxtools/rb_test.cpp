// The reboot tool rb under qemu-ppc.
#include "BoxRoot.h"

#include <gtest/gtest.h>

using namespace bl::test;

namespace {

struct RbCase {
    const char *name;
    const char *fp0; // nullptr: missing; "file": a plain file; "null": a character device
    const char *out;
    int exitStatus;
    const char *fp0After;
};

TEST(RebootTool, ReportsAndRequests) {
    const RbCase cases[] = {
        {"no front-panel device", nullptr, "failed open ..\n", 1, nullptr},
        {"emulated front panel: the request is a line in the file", "file", "", 0,
         "earlier\nreboot\n"},
        {"a device that refuses the request", "null", "FP_IOCTL_REBOOT sucks.\n", 2, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoxRoot box;
        box.install("rb", "/tmp/rb");
        RunOptions options;
        if (c.fp0 && std::string(c.fp0) == "file")
            box.write("/dev/dbox/fp0", "earlier\n");
        if (c.fp0 && std::string(c.fp0) == "null")
            options.binds = {{"/dev/null", "/dev/dbox/fp0"}};
        // Started as the program starts it: relative to the shell's folder "/".
        RunResult r = box.run({"./tmp/rb"}, options);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        if (c.fp0After) {
            EXPECT_EQ(box.read("/dev/dbox/fp0"), c.fp0After);
        }
    }
}

} // namespace
