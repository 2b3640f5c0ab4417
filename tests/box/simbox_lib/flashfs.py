"""The flash partitions of the simulated box: a small FUSE file system mounted on /dev/mtd.

It shows the plain files 0 (CRAMFS partition), 1 (JFFS partition) and 3 (both together: the
area that the image writer erases), all views of one backing file, so that an erase through
/dev/mtd/3 erases what /dev/mtd/0 and /dev/mtd/1 hold, as on the box.

With NOR semantics (the default) the files behave like NOR flash driven by tools that emulate
MEMERASE by writing 0xFF: a write of nothing but 0xFF bytes erases those bytes, any other write
can only clear bits (the result is old AND new). A write that would have to set a cleared bit
(programming flash that was not erased) is recorded in ctl/flash-violations.

Usage: flashfs.py BACKING MOUNTPOINT CTL [nor|plain]
"""

import errno
import os
import stat
import sys
import time

from fusepy import FUSE, FuseOSError, Operations

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from simbox_lib import common  # noqa: E402

PARTS = {
    "0": (0, common.CRAMFS_SIZE),
    "1": (common.CRAMFS_SIZE, common.JFFS_SIZE),
    "3": (0, common.FLASH_SIZE),
}


class Flash(Operations):
    def __init__(self, backing, ctl, mode):
        self.fd = os.open(backing, os.O_RDWR)
        self.ctl = ctl
        self.nor = mode != "plain"
        self.jffs_flag = os.path.join(ctl, "jffs-written")
        self.t = time.time()
        self.mtime = {name: self.t for name in PARTS}

    def _part(self, path):
        name = path.lstrip("/")
        if name not in PARTS:
            raise FuseOSError(errno.ENOENT)
        return name, PARTS[name]

    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2, st_ctime=self.t,
                        st_mtime=self.t, st_atime=self.t)
        name, (_, size) = self._part(path)
        m = self.mtime[name]
        return dict(st_mode=stat.S_IFREG | 0o644, st_nlink=1, st_size=size, st_ctime=m,
                    st_mtime=m, st_atime=m, st_blksize=common.ERASE_BLOCK)

    def readdir(self, path, fh):
        return [".", ".."] + sorted(PARTS)

    def open(self, path, flags):
        self._part(path)
        return 0

    def create(self, path, mode, fi=None):
        raise FuseOSError(errno.EACCES)

    def read(self, path, size, offset, fh):
        _, (base, length) = self._part(path)
        if offset >= length:
            return b""
        return os.pread(self.fd, min(size, length - offset), base + offset)

    def write(self, path, data, offset, fh):
        name, (base, length) = self._part(path)
        if offset >= length:
            raise FuseOSError(errno.ENOSPC)
        data = bytes(data[: length - offset])
        if self.nor and data.count(b"\xff") != len(data):
            old = os.pread(self.fd, len(data), base + offset)
            o = int.from_bytes(old, "big")
            n = int.from_bytes(data, "big")
            if n & ~o:
                common.log_line(os.path.join(self.ctl, "flash-violations"),
                                "mtd/%s offset %d length %d: programmed without erase"
                                % (name, offset, len(data)))
            data = (o & n).to_bytes(len(data), "big")
        os.pwrite(self.fd, data, base + offset)
        start = base + offset
        if start < common.FLASH_SIZE and start + len(data) > common.CRAMFS_SIZE:
            # A tool wrote the JFFS partition: at the next boot it, not /var, is the truth.
            if not os.path.exists(self.jffs_flag):
                open(self.jffs_flag, "w").close()
        now = time.time()
        for other, (obase, olen) in PARTS.items():
            if obase < base + offset + len(data) and base + offset < obase + olen:
                self.mtime[other] = now
        return len(data)

    def truncate(self, path, length, fh=None):
        self._part(path)  # the size of a partition is fixed; O_TRUNC changes nothing

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        return 0


def main():
    backing, mountpoint, ctl = sys.argv[1:4]
    mode = sys.argv[4] if len(sys.argv) > 4 else "nor"
    FUSE(Flash(backing, ctl, mode), mountpoint, foreground=True, nothreads=True, direct_io=True,
         fsname="mtd")


if __name__ == "__main__":
    main()
