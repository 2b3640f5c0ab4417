// pw, the partition writer of a full-backup restore: erases and writes the JFFS partition
// /dev/mtd/1 from /tmp/jimg, waits for the go-ahead marker /tmp/goc, erases and writes the CRAMFS
// partition /dev/mtd/0 from /tmp/cimg, then reboots the box. No arguments; fixed paths.
#include "boxtools/sys/flash.h"

namespace {

struct Stage {
    const char *image;    // the partition image in /tmp
    const char *device;   // the flash partition
    int32_t scale;        // bytes that make 100 % of the write
    const char *eraseTag; // progress of the erase
    const char *writeTag; // progress of the write
    const char *imageOpenError;
    const char *deviceOpenError;
    const char *eraseFailure;
    const char *readError;
    const char *writeError;
};

constexpr Stage kJffs{"/tmp/jimg",
                      "/dev/mtd/1",
                      0x1C0000,
                      "PwjX",
                      "PwjW",
                      "JIMG OPEN ERROR",
                      "JFFS WRITE OPEN ERROR",
                      "JFFS ERASE FAILURE",
                      "JIMG READ ERROR",
                      "JFFS WRITE ERROR"};
constexpr Stage kCramfs{"/tmp/cimg",
                        "/dev/mtd/0",
                        0x600000,
                        "PwcX",
                        "PwcW",
                        "CIMG OPEN ERROR",
                        "CRAMFS WRITE OPEN ERROR",
                        "CRAMFS ERASE FAILURE",
                        "CIMG READ ERROR",
                        "CRAMFS WRITE ERROR"};

bool writeStage(const Stage &s, flash::Priority &priority) {
    flash::Handle image;
    if (!image.openFile(s.image, sys::O_RDONLY)) {
        sys::errorLine(s.imageOpenError);
        return false;
    }
    priority.raise();
    flash::Handle dev;
    if (!dev.openDevice(s.device)) {
        sys::errorLine(s.deviceOpenError);
        return false;
    }
    flash::MtdInfo info;
    if (dev.getInfo(info) < 0) {
        sys::errorLine("MTD GETINFO ERROR");
        return false;
    }
    flash::eraseAll(dev, info, s.eraseTag, s.eraseFailure);
    sys::endLine(s.eraseTag);
    dev.seek(0, sys::SEEK_SET);
    if (!flash::copyAll(image, dev, info.erasesize, s.scale, s.writeTag, s.readError, s.writeError))
        return false;
    sys::endLine(s.writeTag);
    priority.restore();
    return true;
}

} // namespace

int toolMain(int, char **, char **envp) {
    flash::Priority priority;
    if (!writeStage(kJffs, priority))
        return 1;
    if (!flash::waitForGoAhead()) {
        sys::errorLine("GOC WAIT TIMEOUT");
        return 1;
    }
    if (!writeStage(kCramfs, priority))
        return 1;
    flash::reboot(envp);
    return 0;
}
