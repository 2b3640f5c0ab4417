// rb, the reboot tool: restarts the box through its front-panel driver /dev/dbox/fp0. Where that
// path is a plain file (the simulated box), the request is written into it as the line "reboot".
#include "boxtools/sys/sys.h"

namespace {
constexpr unsigned long FP_IOCTL_REBOOT = 2;

int requestReboot(int fd) {
    sys::Stat st{};
    if (sys::fstat(fd, st) == 0 && (st.mode & sys::S_IFMT) == sys::S_IFREG) {
        if (sys::lseek(fd, 0, sys::SEEK_END) < 0)
            return -1;
        return sys::putStr(fd, "reboot\n") ? 0 : -1;
    }
    return sys::ioctl(fd, FP_IOCTL_REBOOT, nullptr);
}
} // namespace

int toolMain(int, char **, char **) {
    int fd = sys::open("/dev/dbox/fp0", sys::O_RDWR | sys::O_NOCTTY);
    if (fd < 0) {
        sys::putStr(1, "failed open ..\n");
        return 1;
    }
    if (requestReboot(fd) < 0) {
        sys::putStr(1, "FP_IOCTL_REBOOT sucks.\n");
        return 2;
    }
    sys::close(fd);
    return 0;
}
