/*
 * Reads, erases and writes flash partitions through MTD requests, or imitates these on a plain
 * file. Handle picks between the two when a device is opened, and its later calls follow that
 * choice. A caller asks getInfo() for the erase-block size, which then sets the step of eraseAll()
 * and the buffer size of copyAll(). Progress and errors go out as text lines while the loops run.
 */
#include "boxtools/sys/flash.h"

#ifndef BL_GOC_PAUSE_MS
#define BL_GOC_PAUSE_MS 250
#endif
#ifndef BL_GOC_TRIES
// 250 ms × 3600: a quarter of an hour for the program to move the first stage's image.
#define BL_GOC_TRIES 3600
#endif

namespace flash {

namespace {

constexpr int MAP_ANONYMOUS = 0x20;
constexpr int PROT_WRITE = 2;

bool fileSize(int fd, uint32_t &size) {
    sys::Stat st{};
    if (sys::fstat(fd, st) < 0)
        return false;
    size = static_cast<uint32_t>(st.size);
    return true;
}

// A zeroed read-write buffer of n bytes from the kernel, or nullptr.
void *allocate(size_t n) {
    long r = bl_syscall(sys::kMmap, 0, static_cast<long>(n), sys::PROT_READ | PROT_WRITE,
                        sys::MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The kernel reports errors as -4095 to -1, which are the highest values when read as
    // unsigned. A plain test for r < 0 would also reject valid addresses in the upper half of a
    // 32-bit address space.
    if (static_cast<unsigned long>(r) > static_cast<unsigned long>(-4096L))
        return nullptr;
    return reinterpret_cast<void *>(r);
}

} // namespace

bool Handle::openDevice(const char *path) {
    close();
    fd_ = sys::open(path, sys::O_RDWR | sys::O_NOCTTY);
    if (fd_ < 0)
        return false;
    device_ = true;
    sys::Stat st{};
    // Only a regular file is emulated; if fstat fails, the handle is treated as a real device.
    emulated_ = sys::fstat(fd_, st) == 0 && (st.mode & sys::S_IFMT) == sys::S_IFREG;
    return true;
}

bool Handle::openFile(const char *path, int flags, unsigned mode) {
    close();
    // On failure fd_ holds a negative error number, which close() and isOpen() take as not open.
    fd_ = sys::open(path, flags | sys::O_NOCTTY, mode);
    device_ = false;
    emulated_ = false;
    return fd_ >= 0;
}

int Handle::getInfo(MtdInfo &info) {
    info = MtdInfo{};
    if (emulated_) {
        if (!fileSize(fd_, info.size))
            return -sys::EINVAL;
        info.type = 3; // NOR flash
        info.erasesize = kEmulatedEraseSize;
        info.writesize = 1;
        return 0;
    }
    int r = sys::ioctl(fd_, MEMGETINFO, &info);
    if (r < 0)
        return r;
    // eraseAll() advances by erasesize, so a size of 0 would keep it on the first block forever.
    return info.erasesize == 0 ? -sys::EINVAL : 0;
}

int Handle::erase(uint32_t start, uint32_t length) {
    if (!emulated_) {
        EraseInfo e{start, length};
        return sys::ioctl(fd_, MEMERASE, &e);
    }
    // Like the MTD driver: the block must lie inside the partition.
    uint32_t size = 0;
    if (!fileSize(fd_, size))
        return -sys::EINVAL;
    // Written as a subtraction because start + length could wrap in 32 bits. With size 0x1C0000
    // and start 0x1B0000, 0x10000 bytes remain, so a length of 0x20000 is refused.
    if (start > size || length > size - start)
        return -sys::EINVAL;
    static uint8_t ones[4096];
    if (ones[0] != 0xFF)
        memset(ones, 0xFF, sizeof ones);
    long pos = sys::lseek(fd_, 0, sys::SEEK_CUR);
    if (pos < 0)
        return static_cast<int>(pos);
    long r = sys::lseek(fd_, static_cast<long>(start), sys::SEEK_SET);
    while (r >= 0 && length > 0) {
        size_t n = length < sizeof ones ? length : sizeof ones;
        r = sys::write(fd_, ones, n);
        // A write of 0 bytes would leave length unchanged and the loop endless, so it is turned
        // into an error.
        if (r == 0)
            r = -sys::ENOSPC;
        if (r > 0)
            length -= static_cast<uint32_t>(r);
    }
    // The erase leaves the file position where it was, as on the real device.
    sys::lseek(fd_, pos, sys::SEEK_SET);
    return r < 0 ? static_cast<int>(r) : 0;
}

long Handle::read(void *buf, size_t n) {
    long r;
    // An interrupted call has transferred nothing, so it can be repeated with the same buffer and
    // length.
    do {
        r = sys::read(fd_, buf, n);
    } while (r == -sys::EINTR);
    return r;
}

long Handle::write(const void *buf, size_t n) {
    if (emulated_) {
        // Like the MTD driver: nothing past the end of the partition.
        uint32_t size = 0;
        long pos = sys::lseek(fd_, 0, sys::SEEK_CUR);
        if (pos < 0 || !fileSize(fd_, size))
            return -sys::EINVAL;
        if (static_cast<uint32_t>(pos) >= size)
            return n == 0 ? 0 : -sys::ENOSPC;
        // The cut gives a short write, which copyAll() reports as an error. At position 0x1BF000
        // of a 0x1C0000-byte partition, a 0x10000-byte request shrinks to 0x1000.
        if (n > size - static_cast<uint32_t>(pos))
            n = size - static_cast<uint32_t>(pos);
    }
    long r;
    do {
        r = sys::write(fd_, buf, n);
    } while (r == -sys::EINTR);
    return r;
}

void Handle::close() {
    if (fd_ >= 0)
        sys::close(fd_);
    // Resetting the descriptor makes a second close(), such as the one in the destructor, harmless
    // to a number that may since have been reused.
    fd_ = -1;
    device_ = false;
    emulated_ = false;
}

void eraseAll(Handle &dev, const MtdInfo &info, const char *tag, const char *failure) {
    // A partition of size 0 skips the body, so the division by info.size is not reached. Failures
    // appear only as error lines; the caller gets no result.
    for (uint32_t start = 0; start < info.size; start += info.erasesize) {
        sys::progressLine(tag, static_cast<long>(start * 100u / info.size));
        if (dev.erase(start, info.erasesize) < 0)
            sys::errorLine(failure);
    }
}

bool copyAll(Handle &src, Handle &dst, uint32_t blockSize, int32_t total, const char *tag,
             const char *readError, const char *writeError) {
    void *block = allocate(blockSize);
    if (!block) {
        sys::errorLine("OUT OF MEMORY");
        return false;
    }
    bool ok = true;
    // The total only scales the percentage and does not limit the copy, which ends when the source
    // does; a longer source shows more than 100.
    int32_t remaining = total;
    for (;;) {
        long n = src.read(block, blockSize);
        if (n == 0)
            break;
        if (n < 0) {
            sys::errorLine(readError);
            ok = false;
            break;
        }
        long w = dst.write(block, static_cast<size_t>(n));
        if (w != n) {
            // A failed or short write must never look like a finished one.
            sys::errorLine(writeError);
            ok = false;
            break;
        }
        remaining -= static_cast<int32_t>(w);
        // In 64 bits: the same values as the 32-bit formula wherever that one does not overflow.
        int64_t done = static_cast<int64_t>(total) - remaining;
        // With a total of 0x1C0000 (1835008), the first 65536 bytes give 6553600 / 1835008, shown
        // as 3.
        sys::progressLine(tag, total > 0 ? static_cast<long>(done * 100 / total) : 100);
    }
    // The loop leaves by break rather than return so that the buffer is unmapped on errors too.
    sys::unmap(block, blockSize);
    return ok;
}

Priority::Priority() {
    // The kernel hands back 20 - nice, so that a valid result is never negative.
    int r = sys::getpriority(sys::PRIO_PROCESS, 0);
    if (r >= 0) {
        // Nice 0 arrives as 20 and nice -10 as 30. If the call fails, known_ stays false and
        // raise() and restore() do nothing.
        startNice_ = 20 - r;
        known_ = true;
    }
}

void Priority::raise() {
    // The new value is computed from the starting one, so repeated calls do not add up.
    if (known_)
        sys::setpriority(sys::PRIO_PROCESS, 0, startNice_ - 10);
}

void Priority::restore() {
    if (known_)
        sys::setpriority(sys::PRIO_PROCESS, 0, startNice_);
}

bool waitForGoAhead() {
    for (long tries = 0; tries < BL_GOC_TRIES; ++tries) {
        // Only the marker's presence counts: its content is not read, and it is left in place.
        int fd = sys::open("/tmp/goc", sys::O_RDONLY | sys::O_NOCTTY);
        if (fd >= 0) {
            sys::close(fd);
            return true;
        }
        sys::sleepMs(BL_GOC_PAUSE_MS);
    }
    return false;
}

void reboot(char **envp) {
    sys::putStr(1, "\n--- REBOOT ---\n\n");
    sys::runShell("/tmp/rb", envp);
    sys::runShell("/var/tmp/rb", envp);
}

} // namespace flash
