// pr, the partition reader of a full backup: copies the JFFS partition /dev/mtd/1 into /tmp/jimg,
// waits for the go-ahead marker /tmp/goc, then copies the CRAMFS partition /dev/mtd/0 into
// /tmp/cimg. No arguments; fixed paths.
#include "boxtools/sys/flash.h"

namespace {

// The images must stay readable for the box's FTP server.
constexpr unsigned kImageMode = 0644;

struct Stage {
    const char *image;
    const char *device;
    int32_t scale;
    const char *tag;
    const char *imageOpenError;
    const char *deviceOpenError;
    const char *readError;
    const char *writeError;
};

constexpr Stage kJffs{
    "/tmp/jimg",       "/dev/mtd/1",           0x1C0000,          "Prj",
    "JIMG OPEN ERROR", "JFFS READ OPEN ERROR", "JFFS READ ERROR", "JIMG WRITE ERROR"};
constexpr Stage kCramfs{"/tmp/cimg",
                        "/dev/mtd/0",
                        0x600000,
                        "Prc",
                        "CIMG OPEN ERROR",
                        "CRAMFS READ OPEN ERROR",
                        "CRAMFS READ ERROR",
                        "CIMG WRITE ERROR"};

// Copies one partition; the end line comes before the files are closed in the first stage and
// after it in the second (the program fetches the first image as soon as it sees the line).
bool readStage(const Stage &s, flash::Priority &priority, bool endBeforeClose) {
    flash::Handle image;
    if (!image.openFile(s.image, sys::O_WRONLY | sys::O_CREAT, kImageMode)) {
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
    if (!flash::copyAll(dev, image, info.erasesize, s.scale, s.tag, s.readError, s.writeError))
        return false;
    if (endBeforeClose)
        sys::endLine(s.tag);
    priority.restore();
    image.close();
    dev.close();
    if (!endBeforeClose)
        sys::endLine(s.tag);
    return true;
}

} // namespace

int toolMain(int, char **, char **) {
    flash::Priority priority;
    if (!readStage(kJffs, priority, true))
        return 1;
    if (!flash::waitForGoAhead()) {
        sys::errorLine("GOC WAIT TIMEOUT");
        return 1;
    }
    if (!readStage(kCramfs, priority, false))
        return 1;
    return 0;
}
