// The CRAMFS extractor unc under qemu-ppc, against images made by mkfs.cramfs and against
// fsck.cramfs --extract of util-linux as the reference extraction.
#include "BoxRoot.h"
#include "tests/support/NeedsRoot.h"

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace bl::test;
namespace fs = std::filesystem;

namespace {

// Compares what the PowerPC unc extracts with what fsck.cramfs extracts, and checks how unc
// answers altered images and wrong arguments. A test builds a tree below src, makeImage packs it,
// and unc copies the image to /hdd and runs the tool there. For good images, snapshot turns both
// extracted trees into maps that expectSameTree compares. For altered ones, bytes of a good image
// are changed, and the test looks at the exit status, the message and, for changed names, what was
// left on disk.
int sh(const std::string &command) {
    return std::system(command.c_str());
}

std::string quoted(const fs::path &p) {
    return "'" + p.string() + "'";
}

// The chmod comes last so that the mode is exact whatever the umask, including the set-user-ID bit
// of 04755. A failed ASSERT leaves only this helper; the calling test goes on.
void writeHost(const fs::path &p, const std::string &bytes, unsigned mode = 0644) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    ASSERT_EQ(chmod(p.c_str(), mode), 0);
}

std::string readHost(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// What an extracted tree holds, entry by entry.
struct Entry {
    unsigned type = 0;
    unsigned mode = 0;
    unsigned uid = 0, gid = 0;
    std::string data; // file contents or link target
    unsigned long rdev = 0;
    long mtime = -1; // compared where both extractors set it (files, nodes)
    // Compares every field, so whatever must not count has to keep its default value, as mtime
    // does for folders and links.
    bool operator==(const Entry &) const = default;
};

// Used by the test library when entries differ. It gives only the size of data, so two files of
// equal length and different contents print alike.
std::ostream &operator<<(std::ostream &os, const Entry &e) {
    return os << "type " << std::oct << e.type << " mode " << e.mode << std::dec << " owner "
              << e.uid << ":" << e.gid << " rdev " << e.rdev << " mtime " << e.mtime << " data "
              << e.data.size() << " bytes";
}

std::map<std::string, Entry> snapshot(const fs::path &top) {
    std::map<std::string, Entry> tree;
    auto add = [&](const fs::path &p, const std::string &rel) {
        struct stat st {};
        // lstat looks at a link itself; stat would follow /var/tmp out of the tree and describe
        // the host's folder.
        if (lstat(p.c_str(), &st) != 0) {
            ADD_FAILURE() << "lstat " << p;
            return;
        }
        Entry e;
        e.type = st.st_mode & S_IFMT;
        e.mode = st.st_mode & 07777;
        e.uid = st.st_uid;
        e.gid = st.st_gid;
        if (S_ISREG(st.st_mode))
            e.data = readHost(p);
        if (S_ISLNK(st.st_mode)) {
            e.data = fs::read_symlink(p).string();
            // Permission bits of a symbolic link have no effect on Linux, so they are kept out of
            // the comparison.
            e.mode = 0;
        }
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            e.rdev = st.st_rdev;
        if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
            e.mtime = st.st_mtime;
        tree[rel] = e;
    };
    // The iterator does not yield the top folder itself, so it is added by hand; its mode and
    // owner are compared too.
    add(top, ".");
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it)
        add(it->path(), fs::relative(it->path(), top).string());
    return tree;
}

// The first pass finds missing and differing entries, the second those that only got has. All of
// them are reported, as nothing here stops at the first.
void expectSameTree(const std::map<std::string, Entry> &want,
                    const std::map<std::string, Entry> &got) {
    for (const auto &[path, e] : want) {
        auto it = got.find(path);
        if (it == got.end())
            ADD_FAILURE() << "missing: " << path;
        else
            EXPECT_EQ(it->second, e) << path;
    }
    for (const auto &[path, e] : got) {
        if (!want.count(path))
            ADD_FAILURE() << "extra: " << path;
    }
}

class Unc : public ::testing::Test {
public:
    // rel has to be a relative path, because joining an absolute one would drop work_ and point
    // into the host's own tree.
    fs::path src(const std::string &rel = "") const { return work_ / "src" / rel; }

protected:
    void SetUp() override {
        // The trees and images lie beside /hdd, not in it, so tests can remove /hdd between runs
        // and keep them.
        work_ = box_.root() / "host-work";
        fs::create_directories(work_);
    }

    // A tree with what firmware images hold: nested folders, a multi-block file, symbolic links
    // (one of them absolute, pointing outside), device nodes, a FIFO, set-user-ID, owners.
    void makeFirmwareTree() {
        // The three parts make 1,150 + 30,000 + 20,000 = 51,150 bytes, which is 13 blocks of 4,096
        // with the last one partly filled. They cover text that shrinks, random bytes that do not,
        // and one long run of a single letter.
        std::string busybox;
        for (int i = 0; i < 40; ++i)
            busybox += "text that compresses well " + std::to_string(i) + "\n";
        busybox += randomBytes(30000, 30);
        busybox += std::string(20000, 'z');
        writeHost(src("bin/busybox"), busybox, 0755);
        fs::create_symlink("busybox", src("bin/sh"));
        writeHost(src("bin/su"), "su", 04755);
        writeHost(src("etc/init.d/rcS"), "#!/bin/sh\necho start\n", 0755);
        writeHost(src("etc/passwd"), "root::0:0:root:/root:/bin/sh\n");
        writeHost(src("etc/empty"), "");
        writeHost(src("home/user/file"), "private", 0600);
        // Changing the owner needs root, as the device nodes below do. The group numbers used here
        // stay below 256 because CRAMFS stores a group in 8 bits.
        ASSERT_EQ(chown(src("home/user/file").c_str(), 1000, 100), 0);
        writeHost(src("share/a name \xc3\xbc.txt"), "blanks and UTF-8");
        fs::create_directories(src("mnt"));
        fs::create_directories(src("root"));
        ASSERT_EQ(chmod(src("root").c_str(), 0700), 0);
        ASSERT_EQ(chown(src("root").c_str(), 5, 6), 0);
        fs::create_symlink("/var/tmp", src("var"));
        fs::path deep = src("a/b/c/d/e/f/g/h/i/j");
        writeHost(deep / "leaf", randomBytes(5000, 31));
        // CRAMFS pads names with zero bytes to a multiple of four. 100 letters need no padding, so
        // no zero byte marks the end of this name.
        writeHost(src(std::string(100, 'n')), "long name");
        fs::create_directories(src("dev"));
        ASSERT_EQ(mknod(src("dev/console").c_str(), S_IFCHR | 0600, makedev(5, 1)), 0);
        ASSERT_EQ(mknod(src("dev/mtdblock0").c_str(), S_IFBLK | 0640, makedev(31, 0)), 0);
        ASSERT_EQ(mkfifo(src("dev/initctl").c_str(), 0600), 0);
        // Zero blocks in the middle of a file (explicit holes with mkfs.cramfs -z).
        writeHost(src("sparse"), randomBytes(4096, 32) + std::string(3 * 4096, '\0') + "end");
    }

    fs::path makeImage(const std::string &name, const std::string &options) {
        fs::path image = work_ / name;
        EXPECT_EQ(sh("mkfs.cramfs " + options + " " + quoted(src()) + " " + quoted(image) +
                     " >/dev/null"),
                  0);
        return image;
    }

    // fsck.cramfs --extract of util-linux into a fresh folder.
    fs::path reference(const fs::path &image, const std::string &name) {
        fs::path out = work_ / name;
        EXPECT_EQ(sh("fsck.cramfs --extract=" + quoted(out) + " " + quoted(image)), 0);
        return out;
    }

    // unc run as the unpack script runs it: "./unc sqshdir img" in the medium's folder.
    RunResult unc(const fs::path &image, const std::string &dir = "sqshdir") {
        // Installed on each call and before the copy, since some tests remove /hdd first and the
        // image needs that folder.
        box_.install("unc", "/hdd/unc");
        // Overwriting is needed where a test calls unc several times and an earlier img is still
        // there.
        fs::copy_file(image, box_.host("/hdd/img"), fs::copy_options::overwrite_existing);
        RunOptions options;
        options.cwd = "/hdd";
        return box_.run({"./unc", dir, "img"}, options);
    }

    std::string imageBytes(const fs::path &image) { return readHost(image); }

    void writeImage(const fs::path &image, const std::string &bytes) {
        std::ofstream(image, std::ios::binary | std::ios::trunc) << bytes;
    }

    // Replaces the one occurrence of `from` in the image by `to` (same length).
    void patch(const fs::path &image, const std::string &from, const std::string &to) {
        std::string bytes = imageBytes(image);
        size_t at = bytes.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        // A second match could be file data or another entry, and then it would be unclear which
        // one was changed.
        ASSERT_EQ(bytes.find(from, at + 1), std::string::npos) << from << " is not unique";
        // The length has to stay the same, because the offsets stored in the image would no longer
        // fit if bytes moved.
        bytes.replace(at, from.size(), to);
        writeImage(image, bytes);
    }

    BoxRoot box_;
    fs::path work_;
};

TEST_F(Unc, ExtractsLikeFsckCramfs) {
    BL_SKIP_UNLESS(geteuid() == 0, "device nodes and owners need root");
    makeFirmwareTree();
    struct Variant {
        const char *name;
        const char *options;
        const char *referenceOptions; // fsck.cramfs reads no images with holes: the same tree
    };
    const Variant variants[] = {
        {"big-endian", "-N big", "-N big"},
        {"little-endian", "-N little", "-N little"},
        {"big-endian after 512 bytes of boot code", "-N big -p", "-N big -p"},
        {"little-endian with explicit holes", "-N little -z", "-N little"},
    };
    auto source = snapshot(src());
    for (const auto &v : variants) {
        SCOPED_TRACE(v.name);
        std::string n = std::to_string(&v - variants);
        fs::path image = makeImage("img-" + n, v.options);
        fs::path want = reference(makeImage("ref-img-" + n, v.referenceOptions), "ref-" + n);
        box_.remove("/hdd/sqshdir");
        RunResult r = unc(image);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        auto reference = snapshot(want);
        EXPECT_EQ(reference.size(), source.size()) << "the reference holds the whole tree";
        expectSameTree(reference, snapshot(box_.host("/hdd/sqshdir")));
        // Spot checks of what matters on the box.
        EXPECT_EQ(fs::read_symlink(box_.host("/hdd/sqshdir/var")), "/var/tmp");
        struct stat st {};
        ASSERT_EQ(lstat(box_.host("/hdd/sqshdir/dev/console").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(major(st.st_rdev), 5u);
        EXPECT_EQ(minor(st.st_rdev), 1u);
        ASSERT_EQ(lstat(box_.host("/hdd/sqshdir/bin/su").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 04755u);
    }
}

TEST_F(Unc, IgnoresWhatFollowsTheFileSystem) {
    // The multiboot image: CRAMFS first, the SquashFS part from byte 1,179,648 on.
    writeHost(src("etc/version"), "1.08");
    writeHost(src("bin/tool"), randomBytes(20000, 33), 0755);
    fs::path image = makeImage("img", "-N big");
    fs::path want = reference(image, "ref");
    std::string bytes = imageBytes(image);
    ASSERT_LT(bytes.size(), 0x120000u);
    bytes.resize(0x120000, '\0');
    // Only the SquashFS magic is real, and random bytes follow it. The extraction has to match the
    // reference made from the CRAMFS part alone.
    bytes += "hsqs" + randomBytes(100000, 34);
    fs::path combined = work_ / "combined";
    writeImage(combined, bytes);
    RunResult r = unc(combined);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    expectSameTree(snapshot(want), snapshot(box_.host("/hdd/sqshdir")));
}

TEST_F(Unc, RefusesNamesThatLeaveTheFolder) {
    fs::create_directories(box_.host("/outside"));
    // tree builds a harmless folder that mkfs.cramfs accepts, and patch then changes one name in
    // the finished image. The strings with zero bytes are given a length of 4, as they would
    // otherwise end at the first zero; the zeros are the name's padding.
    struct Attack {
        const char *name;
        std::function<void(Unc &)> tree;
        std::string from, to; // the name patched into the image
    };
    const Attack attacks[] = {
        {"a folder named ..",
         [](Unc &t) {
             // Once QQ has become "..", a tool that followed the name would write
             // sqshdir/../escaped, which is /hdd/escaped.
             writeHost(t.src("QQ/escaped"), "evil");
             writeHost(t.src("a"), "a");
         },
         std::string("QQ\0\0", 4), std::string("..\0\0", 4)},
        {"a name holding / behind a link that points outside",
         [](Unc &t) {
             // With QxQ turned into Q/Q, the path sqshdir/Q/Q would lead through the link Q to
             // /outside/Q.
             fs::create_symlink("/outside", t.src("Q"));
             writeHost(t.src("QxQ"), "evil");
         },
         std::string("QxQ\0", 4), std::string("Q/Q\0", 4)},
        {"a name given twice, first to a link that points outside",
         [](Unc &t) {
             // After the change two entries are named evil, a link and a folder. Written through
             // the link, the file would become /outside/escaped.
             fs::create_symlink("/outside", t.src("evia"));
             writeHost(t.src("evil/escaped"), "evil");
         },
         "evia", "evil"},
        {"a file named .", [](Unc &t) { writeHost(t.src("Q"), "evil"); }, std::string("Q\0\0\0", 4),
         std::string(".\0\0\0", 4)},
    };
    for (const auto &a : attacks) {
        SCOPED_TRACE(a.name);
        fs::remove_all(src());
        fs::create_directories(src());
        a.tree(*this);
        fs::path image = makeImage("attack", "-N big");
        patch(image, a.from, a.to);
        // Starts each case with an empty /hdd, so that the listing below shows only what this run
        // left.
        box_.remove("/hdd");
        RunResult r = unc(image);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find("\n*** "), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_empty(box_.host("/outside"))) << "nothing written outside";
        // Only the target folder, the image and the tool itself may be there; whether sqshdir was
        // already made when unc gave up is left open.
        for (const auto &e : fs::directory_iterator(box_.host("/hdd"))) {
            std::string n = e.path().filename().string();
            EXPECT_TRUE(n == "sqshdir" || n == "img" || n == "unc") << n;
        }
        EXPECT_FALSE(fs::exists(box_.host("/hdd/escaped")));
    }
}

TEST_F(Unc, RejectsBrokenImages) {
    writeHost(src("d/x"), randomBytes(65536, 35));
    fs::path good = makeImage("good", "-N big");
    const std::string bytes = imageBytes(good);

    struct Broken {
        const char *name;
        std::string image;
        const char *message;
    };
    // A CRAMFS super block ends with the root's 12-byte inode at byte 64, so the first entry of
    // the root folder starts at 76. An entry is an inode of three 32-bit words followed by the
    // name, which puts the third word at 76 + 8 and the name at 76 + 12.
    std::string loop = bytes;
    {
        // The root's only entry is the folder d; point d's entries back at the root's, so that
        // d holds d holds d ...
        uint32_t w2 =
            static_cast<uint8_t>(loop[76 + 8]) << 24 | static_cast<uint8_t>(loop[76 + 9]) << 16 |
            static_cast<uint8_t>(loop[76 + 10]) << 8 | static_cast<uint8_t>(loop[76 + 11]);
        // Confirms that layout before the word is changed; otherwise some other part of the image
        // could be altered.
        ASSERT_EQ(loop.substr(76 + 12, 2), std::string("d\0", 2));
        // In a big-endian image the upper 6 bits hold the name length and stay as they are. The
        // lower 26 bits hold the offset in units of 4 bytes, so byte 76 is stored as 19.
        w2 = (w2 & 0xfc000000u) | (76 / 4);
        // Writes the word back with its highest byte first: the shift is 24 for the first byte and
        // 0 for the fourth.
        for (int i = 0; i < 4; ++i)
            loop[76 + 8 + i] = static_cast<char>(w2 >> (24 - 8 * i));
    }
    std::string corrupt = bytes;
    // The 65,536 random bytes of d/x hardly compress and fill nearly the whole image, so its
    // middle lies in file data. XOR with a value other than zero changes every one of the 64
    // bytes.
    for (size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    const Broken cases[] = {
        {"not a CRAMFS image", randomBytes(4096, 36), "NO CRAMFS IMAGE"},
        {"cut short", bytes.substr(0, 1000), "CRAMFS IMAGE TRUNCATED"},
        {"a folder that holds itself", loop, "***"},
        {"a damaged compressed block", corrupt, "***"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::path image = work_ / "broken";
        writeImage(image, c.image);
        box_.remove("/hdd");
        RunResult r = unc(image);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The message has to be the very first thing on the error output, hence position 0 and not
        // just a match somewhere.
        EXPECT_EQ(r.err.find("\n*** "), 0u) << r.err;
    }
    // The reference agrees that the damaged image is damaged.
    fs::path damaged = work_ / "damaged";
    writeImage(damaged, corrupt);
    EXPECT_NE(sh("fsck.cramfs " + quoted(damaged) + " >/dev/null 2>&1"), 0);
}

TEST_F(Unc, CommandLineAndTargetFolder) {
    writeHost(src("f"), "f");
    fs::path image = makeImage("img", "-N little");
    // The tool and the image are put in place by hand, because the helper unc always passes both
    // arguments in a fixed form.
    box_.install("unc", "/hdd/unc");
    fs::copy_file(image, box_.host("/hdd/img"));
    RunOptions inHdd;
    inHdd.cwd = "/hdd";

    RunResult usage = box_.run({"./unc", "sqshdir"}, inHdd);
    EXPECT_EQ(usage.exitStatus, 1);
    EXPECT_NE(usage.err.find("usage: unc DIR IMAGE"), std::string::npos);

    RunResult missing = box_.run({"./unc", "sqshdir", "nothing"}, inHdd);
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.err, "\n*** IMAGE OPEN ERROR nothing!\n");
    // A missing image has to be noticed before the target folder is made, so a failed call leaves
    // nothing behind.
    EXPECT_FALSE(box_.exists("/hdd/sqshdir"));

    // Even an empty folder is refused as the target, and it stays empty.
    fs::create_directories(box_.host("/hdd/taken"));
    RunResult taken = box_.run({"./unc", "taken", "img"}, inHdd);
    EXPECT_EQ(taken.exitStatus, 1);
    EXPECT_EQ(taken.err, "\n*** MKDIR FAILED taken!\n");
    EXPECT_TRUE(fs::is_empty(box_.host("/hdd/taken")));

    // Absolute paths work as well as relative ones, and the failed calls before have left the
    // image usable.
    RunResult ok = box_.run({"./unc", "/hdd/new", "/hdd/img"}, inHdd);
    EXPECT_EQ(ok.exitStatus, 0) << ok.err;
    EXPECT_EQ(box_.read("/hdd/new/f"), "f");
}

} // namespace
