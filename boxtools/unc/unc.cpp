// unc, the CRAMFS extractor of the image unpack script: "unc DIR IMAGE" creates DIR and unpacks
// the CRAMFS file system at the start of IMAGE into it (folders, files, symbolic links, device
// nodes, FIFOs and sockets, with their owners and modes). Images of either byte order are read;
// names that could leave DIR are refused. Nothing is written to standard output; errors go to
// standard error as "\n*** text!\n" and the exit status is then 1.
#include "boxtools/sys/sys.h"
#include "boxtools/unc/cramfs.h"

#include "zlib.h"

namespace {

// ---- zlib without a C library: its state lives in a fixed arena ----

alignas(8) unsigned char gArena[48 * 1024];
size_t gArenaUsed = 0;

voidpf arenaAlloc(voidpf, uInt items, uInt size) {
    size_t n = (static_cast<size_t>(items) * size + 7) & ~static_cast<size_t>(7);
    if (size != 0 && items > (sizeof gArena) / size)
        return Z_NULL;
    if (n > sizeof gArena - gArenaUsed)
        return Z_NULL;
    void *p = gArena + gArenaUsed;
    gArenaUsed += n;
    return p;
}

void arenaFree(voidpf, voidpf) {}

// ---- error reporting ----

bool gFailed = false;

void fail(const char *what, const char *path = nullptr) {
    sys::Line line;
    line.add("\n*** ").add(what);
    if (path)
        line.add(' ').add(path);
    line.add("!\n").writeTo(2);
    gFailed = true;
}

// ---- the extraction ----

class Extractor {
public:
    explicit Extractor(const cramfs::Image &image) : image_(image) {}

    bool init() {
        strm_.zalloc = arenaAlloc;
        strm_.zfree = arenaFree;
        strm_.opaque = Z_NULL;
        return inflateInit(&strm_) == Z_OK;
    }

    // Unpacks the root folder's entries into `dir` (already created), then gives the folder
    // the root's owner, mode and time.
    bool run(char *dir) {
        size_t len = sys::strlen(dir);
        if (len + 1 >= sizeof path_) {
            fail("PATH TOO LONG", dir);
            return false;
        }
        memcpy(path_, dir, len + 1);
        pathLen_ = len;
        const cramfs::Inode &root = image_.root();
        if (!extractDirectory(root, 0))
            return false;
        finish(root);
        return !gFailed;
    }

private:
    bool extractDirectory(const cramfs::Inode &dir, int depth) {
        if (depth > kMaxDepth) {
            fail("TOO DEEP", path_);
            return false;
        }
        uint32_t pos = dir.offset;
        uint32_t end = pos + dir.size;
        if (dir.size == 0)
            return true;
        if (pos < cramfs::kSuperSize || end < pos || end > image_.length()) {
            fail("BAD FOLDER", path_);
            return false;
        }
        while (pos < end) {
            cramfs::Inode entry;
            char name[cramfs::kMaxNameBytes + 1];
            if (!image_.entry(pos, end, entry, name)) {
                fail("BAD ENTRY IN", path_);
                return false;
            }
            pos = entry.next;
            if (++entries_ > image_.length() / cramfs::kInodeSize) {
                // More entries than the image can hold: folders that share or loop.
                fail("BAD FOLDER TREE", path_);
                return false;
            }
            if (!cramfs::safeName(name)) {
                fail("REFUSED NAME IN", path_);
                return false;
            }
            size_t saved = pathLen_;
            size_t n = sys::strlen(name);
            if (pathLen_ + 1 + n + 1 > sizeof path_) {
                fail("PATH TOO LONG", path_);
                return false;
            }
            path_[pathLen_] = '/';
            memcpy(path_ + pathLen_ + 1, name, n + 1);
            pathLen_ += 1 + n;
            bool ok = extractEntry(entry, depth);
            pathLen_ = saved;
            path_[pathLen_] = 0;
            if (!ok)
                return false;
        }
        return true;
    }

    bool extractEntry(const cramfs::Inode &e, int depth) {
        unsigned type = e.mode & sys::S_IFMT;
        switch (type) {
        case sys::S_IFDIR:
            // A new folder: an existing name (say a symbolic link) is never followed.
            if (sys::mkdir(path_, 0700) < 0) {
                fail("MKDIR FAILED", path_);
                return false;
            }
            if (!extractDirectory(e, depth + 1))
                return false;
            break;
        case sys::S_IFREG:
            if (!extractFile(e))
                return false;
            break;
        case sys::S_IFLNK:
            return extractSymlink(e);
        case sys::S_IFCHR:
        case sys::S_IFBLK:
        case sys::S_IFIFO:
        case sys::S_IFSOCK: {
            // For device nodes the size field holds the device number.
            unsigned dev = (type == sys::S_IFCHR || type == sys::S_IFBLK) ? e.size : 0;
            if (sys::mknod(path_, type | 0600, dev) < 0) {
                fail("MKNOD FAILED", path_);
                return false;
            }
            break;
        }
        default:
            fail("UNKNOWN FILE TYPE", path_);
            return false;
        }
        finish(e);
        return true;
    }

    // Owner first (a change of owner clears the set-user-ID bits), then the mode, then the time
    // that a mounted CRAMFS shows for everything (the epoch).
    void finish(const cramfs::Inode &e) {
        if (root_ && sys::lchown(path_, e.uid, e.gid) < 0)
            fail("CHOWN FAILED", path_);
        if (sys::chmod(path_, e.mode & 07777) < 0)
            fail("CHMOD FAILED", path_);
        if (sys::utime(path_, 0, 0) < 0)
            fail("UTIME FAILED", path_);
    }

    // Unpacks the blocks of a file or symbolic link; `sink` takes each block.
    template <class Sink> bool unpack(const cramfs::Inode &e, Sink &&sink) {
        if (e.size == 0)
            return true;
        uint32_t blocks = (e.size + cramfs::kBlockSize - 1) / cramfs::kBlockSize;
        uint32_t table = e.offset;
        if (table < cramfs::kSuperSize || table > image_.length() ||
            blocks > (image_.length() - table) / 4) {
            fail("BAD DATA OFFSET", path_);
            return false;
        }
        uint32_t start = table + blocks * 4;
        for (uint32_t i = 0; i < blocks; ++i) {
            uint32_t end = image_.u32(table + i * 4);
            uint32_t want = e.size - i * cramfs::kBlockSize;
            if (want > cramfs::kBlockSize)
                want = cramfs::kBlockSize;
            if (end < start || end > image_.length()) {
                fail("BAD BLOCK POINTER", path_);
                return false;
            }
            if (end == start) {
                // A hole: the block reads as zeros.
                memset(block_, 0, want);
            } else if (!inflateBlock(image_.at(start), end - start, want)) {
                fail("BAD COMPRESSED BLOCK", path_);
                return false;
            }
            if (!sink(block_, want))
                return false;
            start = end;
        }
        return true;
    }

    bool inflateBlock(const unsigned char *in, uint32_t inLen, uint32_t want) {
        if (inflateReset(&strm_) != Z_OK)
            return false;
        strm_.next_in = const_cast<Bytef *>(in);
        strm_.avail_in = inLen;
        strm_.next_out = block_;
        strm_.avail_out = sizeof block_;
        int r = inflate(&strm_, Z_FINISH);
        return r == Z_STREAM_END && sizeof block_ - strm_.avail_out == want;
    }

    bool extractFile(const cramfs::Inode &e) {
        int fd =
            sys::open(path_, sys::O_WRONLY | sys::O_CREAT | sys::O_EXCL | sys::O_NOFOLLOW, 0600);
        if (fd < 0) {
            fail("CREATE FAILED", path_);
            return false;
        }
        bool ok = unpack(e, [&](const unsigned char *data, uint32_t n) {
            if (!sys::writeAll(fd, data, n)) {
                fail("WRITE FAILED", path_);
                return false;
            }
            return true;
        });
        if (sys::close(fd) < 0 && ok) {
            fail("WRITE FAILED", path_);
            ok = false;
        }
        return ok;
    }

    bool extractSymlink(const cramfs::Inode &e) {
        if (e.size == 0 || e.size >= sizeof target_) {
            fail("BAD SYMLINK", path_);
            return false;
        }
        uint32_t used = 0;
        bool ok = unpack(e, [&](const unsigned char *data, uint32_t n) {
            memcpy(target_ + used, data, n);
            used += n;
            return true;
        });
        if (!ok)
            return false;
        target_[used] = 0;
        if (sys::strlen(target_) != used) {
            fail("BAD SYMLINK", path_);
            return false;
        }
        if (sys::symlink(target_, path_) < 0) {
            fail("SYMLINK FAILED", path_);
            return false;
        }
        if (root_ && sys::lchown(path_, e.uid, e.gid) < 0)
            fail("CHOWN FAILED", path_);
        return true;
    }

    static constexpr int kMaxDepth = 256;

    const cramfs::Image &image_;
    z_stream strm_{};
    bool root_ = sys::geteuid() == 0;
    uint32_t entries_ = 0;
    char path_[4096] = {};
    size_t pathLen_ = 0;
    unsigned char block_[cramfs::kBlockSize] = {};
    char target_[cramfs::kBlockSize + 1] = {};
};

} // namespace

int toolMain(int argc, char **argv, char **) {
    if (argc != 3) {
        sys::putStr(2, "usage: unc DIR IMAGE\n");
        return 1;
    }
    char *dir = argv[1];
    const char *imagePath = argv[2];

    int fd = sys::open(imagePath, sys::O_RDONLY | sys::O_NOCTTY);
    if (fd < 0) {
        fail("IMAGE OPEN ERROR", imagePath);
        return 1;
    }
    sys::Stat st{};
    if (sys::fstat(fd, st) < 0 || (st.mode & sys::S_IFMT) != sys::S_IFREG || st.size <= 0) {
        fail("IMAGE SIZE ERROR", imagePath);
        return 1;
    }
    long err = 0;
    size_t length = static_cast<size_t>(st.size);
    const void *data = sys::mapFile(fd, length, &err);
    sys::close(fd);
    if (!data) {
        fail("IMAGE READ ERROR", imagePath);
        return 1;
    }

    cramfs::Image image(static_cast<const unsigned char *>(data), static_cast<uint32_t>(length));
    const char *problem = image.open();
    if (problem) {
        fail(problem, imagePath);
        return 1;
    }
    if (sys::mkdir(dir, 0700) < 0) {
        fail("MKDIR FAILED", dir);
        return 1;
    }
    Extractor extractor(image);
    if (!extractor.init()) {
        fail("INFLATE INIT ERROR");
        return 1;
    }
    bool ok = extractor.run(dir);
    sys::unmap(data, length);
    return ok ? 0 : 1;
}
