#pragma once
// The small system layer of the box tools: raw Linux system calls for 32-bit PowerPC, the few
// string and memory routines the compiler expects, and the output lines every tool writes.
// Only calls that the box's Linux 2.4.20 kernel has are used; each is listed in kCalls below.
#include <stddef.h>
#include <stdint.h>

extern "C" {
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
}

extern "C" long bl_syscall(long number, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0,
                           long a5 = 0, long a6 = 0);

// The tool's entry point, called with the command line and the environment.
int toolMain(int argc, char **argv, char **envp);

namespace sys {

// System-call numbers of 32-bit PowerPC Linux (unchanged since the 2.4 kernels).
enum Call : long {
    kExit = 1,
    kFork = 2,
    kRead = 3,
    kWrite = 4,
    kOpen = 5,
    kClose = 6,
    kExecve = 11,
    kMknod = 14,
    kChmod = 15,
    kLchown = 16,
    kLseek = 19,
    kUtime = 30,
    kMkdir = 39,
    kGeteuid = 49,
    kIoctl = 54,
    kSymlink = 83,
    kMmap = 90,
    kMunmap = 91,
    kFchmod = 94,
    kFchown = 95,
    kGetpriority = 96,
    kSetpriority = 97,
    kStat = 106,
    kLstat = 107,
    kFstat = 108,
    kWait4 = 114,
    kNanosleep = 162,
};

// Flags and constants of the PowerPC Linux interface.
constexpr int O_RDONLY = 0;
constexpr int O_WRONLY = 1;
constexpr int O_RDWR = 2;
constexpr int O_CREAT = 0100;
constexpr int O_EXCL = 0200;
constexpr int O_NOCTTY = 0400;
constexpr int O_TRUNC = 01000;
constexpr int O_NOFOLLOW = 0100000; // PowerPC value
constexpr int SEEK_SET = 0;
constexpr int SEEK_CUR = 1;
constexpr int SEEK_END = 2;
constexpr int EINTR = 4;
constexpr int EINVAL = 22;
constexpr int EEXIST = 17;
constexpr int ENOTTY = 25;
constexpr int ENOSPC = 28;
constexpr int PROT_READ = 1;
constexpr int MAP_PRIVATE = 2;
constexpr unsigned S_IFMT = 0170000;
constexpr unsigned S_IFSOCK = 0140000;
constexpr unsigned S_IFLNK = 0120000;
constexpr unsigned S_IFREG = 0100000;
constexpr unsigned S_IFBLK = 0060000;
constexpr unsigned S_IFDIR = 0040000;
constexpr unsigned S_IFCHR = 0020000;
constexpr unsigned S_IFIFO = 0010000;
constexpr int PRIO_PROCESS = 0;

// The kernel's struct stat of 32-bit PowerPC (system calls 106-108).
struct Stat {
    uint32_t dev;
    uint32_t ino;
    uint32_t mode;
    uint16_t nlink;
    uint16_t pad0;
    uint32_t uid;
    uint32_t gid;
    uint32_t rdev;
    int32_t size;
    uint32_t blksize;
    uint32_t blocks;
    uint32_t atime, atimeNsec;
    uint32_t mtime, mtimeNsec;
    uint32_t ctime, ctimeNsec;
    uint32_t unused4, unused5;
};
static_assert(sizeof(Stat) == 72, "struct stat of 32-bit PowerPC");

struct Timespec {
    int32_t sec;
    int32_t nsec;
};

// Every wrapper gives the kernel's result: >= 0 on success, -errno on failure.
inline long read(int fd, void *buf, size_t n) {
    return bl_syscall(kRead, fd, reinterpret_cast<long>(buf), static_cast<long>(n));
}
inline long write(int fd, const void *buf, size_t n) {
    return bl_syscall(kWrite, fd, reinterpret_cast<long>(buf), static_cast<long>(n));
}
inline int open(const char *path, int flags, unsigned mode = 0) {
    return static_cast<int>(bl_syscall(kOpen, reinterpret_cast<long>(path), flags, mode));
}
inline int close(int fd) {
    return static_cast<int>(bl_syscall(kClose, fd));
}
inline long lseek(int fd, long offset, int whence) {
    return bl_syscall(kLseek, fd, offset, whence);
}
inline int ioctl(int fd, unsigned long request, void *arg) {
    return static_cast<int>(
        bl_syscall(kIoctl, fd, static_cast<long>(request), reinterpret_cast<long>(arg)));
}
inline int fstat(int fd, Stat &st) {
    return static_cast<int>(bl_syscall(kFstat, fd, reinterpret_cast<long>(&st)));
}
inline int stat(const char *path, Stat &st) {
    return static_cast<int>(
        bl_syscall(kStat, reinterpret_cast<long>(path), reinterpret_cast<long>(&st)));
}
inline int lstat(const char *path, Stat &st) {
    return static_cast<int>(
        bl_syscall(kLstat, reinterpret_cast<long>(path), reinterpret_cast<long>(&st)));
}
inline int mkdir(const char *path, unsigned mode) {
    return static_cast<int>(bl_syscall(kMkdir, reinterpret_cast<long>(path), mode));
}
inline int symlink(const char *target, const char *path) {
    return static_cast<int>(
        bl_syscall(kSymlink, reinterpret_cast<long>(target), reinterpret_cast<long>(path)));
}
inline int mknod(const char *path, unsigned mode, unsigned dev) {
    return static_cast<int>(bl_syscall(kMknod, reinterpret_cast<long>(path), mode, dev));
}
inline int chmod(const char *path, unsigned mode) {
    return static_cast<int>(bl_syscall(kChmod, reinterpret_cast<long>(path), mode));
}
inline int fchmod(int fd, unsigned mode) {
    return static_cast<int>(bl_syscall(kFchmod, fd, mode));
}
inline int lchown(const char *path, unsigned uid, unsigned gid) {
    return static_cast<int>(bl_syscall(kLchown, reinterpret_cast<long>(path), uid, gid));
}
inline int fchown(int fd, unsigned uid, unsigned gid) {
    return static_cast<int>(bl_syscall(kFchown, fd, uid, gid));
}
inline unsigned geteuid() {
    return static_cast<unsigned>(bl_syscall(kGeteuid));
}
inline int nanosleep(const Timespec &t) {
    return static_cast<int>(bl_syscall(kNanosleep, reinterpret_cast<long>(&t), 0));
}
inline int getpriority(int which, int who) {
    return static_cast<int>(bl_syscall(kGetpriority, which, who));
}
inline int setpriority(int which, int who, int nice) {
    return static_cast<int>(bl_syscall(kSetpriority, which, who, nice));
}
[[noreturn]] void exit(int status);

// Sets the access and modification times of a path. utime follows symbolic links, so it must not
// be used on one.
int utime(const char *path, long atime, long mtime);

// Maps a file read-only; gives the address or nullptr (errno in *err).
const void *mapFile(int fd, size_t length, long *err);
void unmap(const void *addr, size_t length);

// Pauses the tool for the given number of milliseconds.
void sleepMs(unsigned ms);

// Runs a command line through the box's shell ("/bin/sh -c command") and waits for it to end;
// gives the shell's wait status, or a negative value when it could not be started.
int runShell(const char *command, char **envp);

// ---- text output ----

size_t strlen(const char *s);
// Writes all n bytes (retrying after a partial write); gives false when the stream fails.
bool writeAll(int fd, const void *buf, size_t n);
inline bool putStr(int fd, const char *s) {
    return writeAll(fd, s, strlen(s));
}

// A small text builder on a fixed buffer (silently cut at its capacity).
class Line {
public:
    Line &add(const char *s);
    Line &add(char c);
    // The value as a decimal number right-aligned in a field of `width` characters (printf %*d).
    Line &num(long value, int width = 0);
    const char *text() const { return buf_; }
    size_t size() const { return len_; }
    bool writeTo(int fd) const { return writeAll(fd, buf_, len_); }

private:
    char buf_[320] = {};
    size_t len_ = 0;
};

// "--- " + tag + " " + percentage in 3 characters + " %\n" on standard output ("--- Wr  45 %").
void progressLine(const char *tag, long percent);
// "--- " + tag + " END\n" on standard output.
void endLine(const char *tag);
// "\n*** " + text + "!\n" on standard error, in one write.
void errorLine(const char *text);

} // namespace sys
