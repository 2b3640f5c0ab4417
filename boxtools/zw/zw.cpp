// zw, the image writer: erases the flash through /dev/mtd/3, writes the uploaded image /tmp/img
// through /dev/mtd/0 and reboots the box. No arguments; fixed paths.
#include "boxtools/sys/flash.h"

int toolMain(int, char **, char **envp) {
    flash::Handle img;
    if (!img.openFile("/tmp/img", sys::O_RDONLY)) {
        sys::errorLine("IMG OPEN ERROR");
        return 1;
    }
    // The offset returned by the seek to the end is the image's length; the second seek rewinds so
    // that the copy starts at the first byte.
    long size = img.seek(0, sys::SEEK_END);
    img.seek(0, sys::SEEK_SET);
    // A negative result from a failed seek ends here too, before the flash is touched.
    if (size <= 0) {
        sys::errorLine("IMG SIZE=0");
        return 1;
    }

    flash::MtdInfo info;
    {
        // The inner scope ends the life of mtd3 before mtd0 is opened; info outlives it and is
        // filled again from mtd0 below.
        flash::Handle mtd3;
        if (!mtd3.openDevice("/dev/mtd/3")) {
            sys::errorLine("MTD OPEN ERROR");
            return 1;
        }
        if (mtd3.getInfo(info) < 0) {
            sys::errorLine("MTD GETINFO ERROR");
            return 1;
        }
        // The image is opened and measured before this step, because the error returns after it
        // leave without a reboot.
        flash::eraseAll(mtd3, info, "Zw", "MTD ERASE FAILURE");
        sys::progressLine("Zw", 100);
    }

    flash::Priority priority;
    priority.raise();
    flash::Handle mtd0;
    if (!mtd0.openDevice("/dev/mtd/0")) {
        sys::errorLine("MTD WRITE OPEN ERROR");
        return 1;
    }
    if (mtd0.getInfo(info) < 0) {
        sys::errorLine("MTD GETINFO ERROR");
        return 1;
    }
    if (!flash::copyAll(img, mtd0, info.erasesize, static_cast<int32_t>(size), "Wr",
                        "IMG READ ERROR", "MTD WRITE ERROR")) {
        priority.restore();
        return 1;
    }
    sys::progressLine("Wr", 100);
    priority.restore();
    img.close();
    mtd0.close();

    flash::reboot(envp);
    return 0;
}
