// Which system calls the tools make, seen through qemu-ppc -strace: only calls that the box's
// Linux 2.4.20 kernel provides.
#include "BoxRoot.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace bl::test;

namespace {

// System calls of 32-bit PowerPC Linux 2.4.20 that the tools may use, by the names qemu-ppc
// prints, with their numbers (all of them were in the kernel's table long before 2.4.20).
const std::map<std::string, int> kLinux2420Calls = {
    {"exit", 1},         {"fork", 2},         {"read", 3},     {"write", 4},   {"open", 5},
    {"close", 6},        {"waitpid", 7},      {"execve", 11},  {"mknod", 14},  {"chmod", 15},
    {"lchown", 16},      {"lseek", 19},       {"getpid", 20},  {"utime", 30},  {"nice", 34},
    {"mkdir", 39},       {"brk", 45},         {"geteuid", 49}, {"ioctl", 54},  {"umask", 60},
    {"symlink", 83},     {"mmap", 90},        {"munmap", 91},  {"fchmod", 94}, {"fchown", 95},
    {"getpriority", 96}, {"setpriority", 97}, {"stat", 106},   {"lstat", 107}, {"fstat", 108},
    {"wait4", 114},      {"nanosleep", 162},
};

// One run of a tool. The test calls prepare on a fresh BoxRoot, then passes the command line it
// returns to run together with options, so prepare has to put the tool and every file it reads in
// place.
struct Scenario {
    const char *name;
    std::function<std::vector<std::string>(BoxRoot &)> prepare; // gives the command line
    RunOptions options;
};

TEST(SystemCalls, OnlyThoseOfLinux2420) {
    // All three option sets have the trace switched on, since tracedCalls has nothing to read
    // without it. The other two are copies that add only a working folder or a bound device.
    RunOptions traced;
    traced.strace = true;
    RunOptions tracedInHdd = traced;
    tracedInHdd.cwd = "/hdd";
    RunOptions tracedWithDevice = traced;
    tracedWithDevice.binds = {{"/dev/null", "/dev/dbox/fp0"}};

    const Scenario scenarios[] = {
        {"zw flashing and rebooting",
         [](BoxRoot &b) {
             // 70,000 bytes lie between 65,536 and the 131,072 of the device files, so the image
             // needs more than one 64 KiB stretch and still fits.
             b.write("/tmp/img", randomBytes(70000, 40));
             b.fill("/dev/mtd/3", 131072, 0);
             b.fill("/dev/mtd/0", 131072, 0);
             b.rebootStandIn("/tmp/rb", "tmp");
             b.install("zw", "/tmp/zw");
             return std::vector<std::string>{"/tmp/zw"};
         },
         traced},
        {"zw without an image",
         [](BoxRoot &b) {
             b.install("zw", "/tmp/zw");
             return std::vector<std::string>{"/tmp/zw"};
         },
         traced},
        {"pw both stages",
         [](BoxRoot &b) {
             b.write("/tmp/jimg", randomBytes(70000, 41));
             b.write("/tmp/cimg", randomBytes(70000, 42));
             // The file is there before pw starts, because nothing else runs beside the tool that
             // could create it later.
             b.write("/tmp/goc", "");
             b.fill("/dev/mtd/1", 131072, 0);
             b.fill("/dev/mtd/0", 131072, 0);
             b.install("pw", "/tmp/pw");
             return std::vector<std::string>{"/tmp/pw"};
         },
         traced},
        {"pr both stages",
         [](BoxRoot &b) {
             b.write("/dev/mtd/1", randomBytes(131072, 43));
             b.write("/dev/mtd/0", randomBytes(131072, 44));
             b.write("/tmp/goc", "");
             b.install("pr", "/tmp/pr");
             return std::vector<std::string>{"/tmp/pr"};
         },
         traced},
        {"pw waiting for the marker in vain",
         [](BoxRoot &b) {
             // Here /tmp/goc is left out, unlike in the scenario with both stages, and the build
             // named pw_shortwait is installed under the name pw.
             b.write("/tmp/jimg", randomBytes(1000, 45));
             b.fill("/dev/mtd/1", 65536, 0);
             b.install("pw_shortwait", "/tmp/pw");
             return std::vector<std::string>{"/tmp/pw"};
         },
         traced},
        {"rb on an emulated front panel",
         [](BoxRoot &b) {
             b.write("/dev/dbox/fp0", "");
             b.install("rb", "/tmp/rb");
             return std::vector<std::string>{"./tmp/rb"};
         },
         traced},
        {"rb on a device",
         [](BoxRoot &b) {
             // Nothing is written to /dev/dbox/fp0 here: the bind in tracedWithDevice puts a
             // character device at that path, which leads rb to another branch than the plain file
             // does.
             b.install("rb", "/tmp/rb");
             return std::vector<std::string>{"./tmp/rb"};
         },
         tracedWithDevice},
        {"unc extracting an image",
         [](BoxRoot &b) {
             std::filesystem::path src = b.root() / "src";
             std::filesystem::create_directories(src / "dir");
             b.write("/src/dir/file", randomBytes(10000, 46));
             std::filesystem::create_symlink("dir/file", src / "link");
             // Creating a device node needs root. Without it the image just lacks this entry,
             // which is why mknod is not among the calls that must have been seen at the end.
             if (geteuid() == 0)
                 mknod((src / "tty").c_str(), S_IFCHR | 0600, makedev(4, 0));
             // The string only names the target path; the folder hdd is created before the command
             // runs.
             std::string cmd = "mkfs.cramfs -N big '" + src.string() + "' '" +
                               b.host("/hdd/img").string() + "' >/dev/null";
             std::filesystem::create_directories(b.host("/hdd"));
             // An ASSERT would not compile here, as it returns without a value and this lambda has
             // to return the command line.
             EXPECT_EQ(std::system(cmd.c_str()), 0);
             b.install("unc", "/hdd/unc");
             return std::vector<std::string>{"./unc", "sqshdir", "img"};
         },
         tracedInHdd},
    };

    // Collected over all scenarios, because the calls required at the end are spread over several
    // tools.
    std::set<std::string> seen;
    for (const auto &s : scenarios) {
        SCOPED_TRACE(s.name);
        BoxRoot box;
        auto argv = s.prepare(box);
        RunResult r = box.run(argv, s.options);
        // Any status but -1 passes: this test judges the calls made, not whether the tool
        // succeeded.
        EXPECT_NE(r.exitStatus, -1) << r.err;
        auto calls = box.tracedCalls();
        // Without this check an empty trace would pass, as the loop below would have nothing to
        // test.
        EXPECT_FALSE(calls.empty()) << "the trace shows the calls";
        for (const auto &c : calls) {
            seen.insert(c);
            // The lookup goes by name alone; the numbers in the map are not compared.
            EXPECT_TRUE(kLinux2420Calls.count(c)) << c << " is not a Linux 2.4.20 call";
        }
    }
    // The trace really covers the tools' work.
    for (const char *c : {"open", "write", "read", "ioctl", "fork", "execve", "nanosleep", "mkdir",
                          "symlink", "exit"})
        EXPECT_TRUE(seen.count(c)) << c << " was never seen";
}

} // namespace
