#pragma once
// Flash access shared by the flash tools zw, pw and pr: the Linux MTD requests, their stand-in on
// a plain file (the simulated box keeps its flash partitions as files), the erase and copy loops
// with their progress lines, the priority of a raised stage, the reboot and the go-ahead marker.
#include "boxtools/sys/sys.h"

namespace flash {

// struct mtd_info_user of the Linux MTD interface (32 bytes).
struct MtdInfo {
    uint8_t type;
    uint8_t pad[3];
    uint32_t flags;
    uint32_t size;      // bytes of the partition
    uint32_t erasesize; // bytes of one erase block
    uint32_t writesize;
    uint32_t oobsize;
    uint32_t ecctype;
    uint32_t eccsize;
};
static_assert(sizeof(MtdInfo) == 32, "mtd_info_user");

// struct erase_info_user (8 bytes).
struct EraseInfo {
    uint32_t start;
    uint32_t length;
};
static_assert(sizeof(EraseInfo) == 8, "erase_info_user");

constexpr unsigned long MEMGETINFO = 0x40204D01;
constexpr unsigned long MEMERASE = 0x80084D02;
// The erase block of an emulated flash device.
constexpr uint32_t kEmulatedEraseSize = 65536;

// An open file or flash device. A flash device whose path is a plain file instead of a character
// device is emulated: MEMGETINFO gives the file's size and a 64 KiB erase block, MEMERASE fills
// the block with 0xFF, and a write never grows the file past its size.
class Handle {
public:
    Handle() = default;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { close(); }

    // Opens a flash device read-write (also for reading). Gives false when it cannot.
    bool openDevice(const char *path);
    // Opens an ordinary file.
    bool openFile(const char *path, int flags, unsigned mode = 0);
    bool isOpen() const { return fd_ >= 0; }
    bool emulated() const { return emulated_; }
    int fd() const { return fd_; }

    // MEMGETINFO: 0 or -errno. An erase block of 0 bytes counts as a failure.
    int getInfo(MtdInfo &info);
    // MEMERASE of one block: 0 or -errno.
    int erase(uint32_t start, uint32_t length);
    long read(void *buf, size_t n);
    long write(const void *buf, size_t n);
    long seek(long offset, int whence) { return sys::lseek(fd_, offset, whence); }
    void close();

private:
    int fd_ = -1;
    bool device_ = false;
    bool emulated_ = false;
};

// Erase loop over the whole device: a progress line of `tag` before each block (its start times
// 100 / size, unsigned 32-bit arithmetic), the error line `failure` for a block that cannot be
// erased, then on with the next block.
void eraseAll(Handle &dev, const MtdInfo &info, const char *tag, const char *failure);

// Copy loop from `src` to `dst` in blocks of `blockSize` bytes until a read gives 0 bytes, with a
// progress line of `tag` after each block: (total - remaining) * 100 / total. A failed read writes
// `readError`, a failed or short write `writeError`; both give false.
bool copyAll(Handle &src, Handle &dst, uint32_t blockSize, int32_t total, const char *tag,
             const char *readError, const char *writeError);

// The nice value the tool started with; raise() lowers it by 10 for a raised stage (ignoring a
// refusal), restore() returns to it.
class Priority {
public:
    Priority();
    void raise();
    void restore();

private:
    int startNice_ = 0;
    bool known_ = false;
};

// Waits for the go-ahead marker /tmp/goc: tries to open it read-only, pausing between tries;
// false when it has not appeared within the bound.
bool waitForGoAhead();

// The reboot line, then "/tmp/rb" and "/var/tmp/rb" run through the shell one after the other
// (their results are not looked at).
void reboot(char **envp);

} // namespace flash
