"""The JFFS partition as the simulated box stores it.

The real box keeps /var on a JFFS2 file system in /dev/mtd/1. Here the partition holds a tar
archive of /var padded with 0xFF (the erased state of flash). At every boot the box reads it:

- all 0xFF (erased, for example by the image writer's erase of /dev/mtd/3): /var starts from the
  factory state, the settings are lost;
- a tar archive written by this module: /var is unpacked from it (a full-backup restore works);
- anything else: the partition is unreadable, /var starts from the factory state.
"""

import hashlib
import io
import os
import shutil
import tarfile

from . import common

MAGIC = b"SIMBOX-JFFS\n"  # first member name marker, keeps foreign data apart


def encode_var(var_dir):
    """Returns the partition bytes (exactly JFFS_SIZE) for the tree var_dir, or None if too big."""
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        info = tarfile.TarInfo(".simbox-jffs")
        info.size = len(MAGIC)
        tar.addfile(info, io.BytesIO(MAGIC))
        for entry in sorted(os.listdir(var_dir)):
            tar.add(os.path.join(var_dir, entry), arcname=entry)
    data = buf.getvalue()
    if len(data) > common.JFFS_SIZE:
        return None
    return data + b"\xff" * (common.JFFS_SIZE - len(data))


def is_erased(data):
    return data.count(b"\xff") == len(data)


def decode_into(data, var_dir):
    """Unpacks partition bytes into var_dir (emptied first). Returns False if they are no archive."""
    try:
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:") as tar:
            members = tar.getmembers()
            if not members or members[0].name != ".simbox-jffs":
                return False
            clear_dir(var_dir)
            for m in members[1:]:
                parts = m.name.split("/")
                if m.name.startswith("/") or ".." in parts or not (m.isfile() or m.isdir() or m.issym()):
                    continue  # only plain entries below /var are taken
                if m.issym() and (m.linkname.startswith("/") or ".." in m.linkname.split("/")):
                    continue
                tar.extract(m, var_dir, set_attrs=True)
        return True
    except (tarfile.TarError, OSError, ValueError):
        return False


def clear_dir(path):
    for entry in os.listdir(path):
        full = os.path.join(path, entry)
        if os.path.isdir(full) and not os.path.islink(full):
            shutil.rmtree(full)
        else:
            os.unlink(full)


def tree_signature(path):
    """A cheap fingerprint of a tree (names, sizes, modification times)."""
    h = hashlib.sha256()
    for top, dirs, files in os.walk(path):
        dirs.sort()
        for name in sorted(files) + dirs:
            full = os.path.join(top, name)
            try:
                st = os.lstat(full)
            except OSError:
                continue
            h.update(("%s|%d|%d|%o\n" % (full, st.st_size, st.st_mtime_ns, st.st_mode)).encode())
    return h.hexdigest()
