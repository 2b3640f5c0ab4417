"""Builds the box root folder and the control folder of one instance (runs on the host side)."""

import hashlib
import os
import secrets
import shlex
import shutil
import stat
import subprocess
import tempfile

from . import common, jffs

# Applets of BusyBox that the box's shell offers in /bin and /sbin. Applets that act on the host
# (reboot, halt, network set-up, swap, clocks, ...) are left out on purpose.
BIN_APPLETS = """
sh ash cat cp mv rm rmdir mkdir ls ln chmod chown chgrp echo printf test [ [[ true false pwd du dd
tar gzip gunzip zcat bzip2 bunzip2 bzcat unzip cpio wget sleep usleep ps free kill killall grep egrep
fgrep sed awk cut head tail wc sort uniq tr find xargs basename dirname date env expr hexdump od
md5sum sha1sum sha256sum touch sync stty tty uname which more less vi clear reset id whoami hostname
seq yes mktemp readlink realpath stat cmp diff mknod top uptime nc telnet ftpget ftpput tee time
timeout watch xxd strings dos2unix unix2dos fold nl tac rev logname
""".split()
SBIN_APPLETS = "ifconfig rmmod insmod lsmod modprobe losetup".split()
FAKES = {"bin/df": "df", "bin/mount": "mount", "bin/umount": "umount", "sbin/sfdisk": "sfdisk",
         "sbin/mkfs.ext3": "mkfs.ext3"}

# The old userland: what the box's 2.4-era BusyBox (1.00 to 1.1.x) offers the program, and
# nothing more. printf, grep and wc are not among them; the shell's own printf is shadowed in
# /etc/profile. Beside the commands the program's own lines use, each extra applet is here for a
# named reason.
OLD_BIN_APPLETS = """
sh ash rm mkdir mv echo du dd ls
test [ cp
env
""".split()
# sh/ash: the shell; rm, mkdir, mv, echo, du, dd, ls: the program's command lines;
# test and [: the go and un scripts test paths with [ -e ... ] (and the program's checks use
# test -d / test -e as those scripts do); cp: the un script copies the unpacked image;
# env: the simulated box's login program starts the shell with env -i.
OLD_SBIN_APPLETS = "rmmod".split()  # rmmod: the go script unloads drivers at boot
# df, mount, umount, sfdisk, mkfs.ext3 are the box's own (FAKES); tar, wget and ls stand in for the
# old applets: tar exits 0 after most complaints, wget sends the URL's login as written and
# unlinks its -O file on a failure, ls runs an 8-character group into the size.
OLD_FAKES = {"bin/tar": "tar-old", "bin/wget": "wget-old", "bin/ls": "ls-old"}
# The old userland's /bin/sh: a script (the un and go scripts) runs under the same commands as
# the login shell; everything else goes to the shell as it is.
OLD_SH = """#!/bin/busybox sh
# /bin/sh of the simulated box's old userland. Today's BusyBox shell runs its applets whatever
# PATH holds; a script started through here first reads the box's command set, as the login shell
# does through /etc/profile, so an applet the old box lacks answers "not found" there as well.
case "$1" in
"" | -*) exec -a /bin/sh /bin/busybox "$@" ;;
esac
exec -a /bin/sh /bin/busybox -c '. /etc/simbox/old-commands
case "$0" in */*) . "$0" ;; *) . "./$0" ;; esac' "$@"
"""
# The commands the program may send to the box's shell, for the command-line check: the above,
# the box's own commands, the shell's built-ins the program uses and the payloads it starts.
ALLOWED_COMMANDS = sorted(set(OLD_BIN_APPLETS + OLD_SBIN_APPLETS) | {
    "df", "mount", "umount", "sfdisk", "mkfs.ext3", "tar", "wget", "cd", "exit", ":"})

SAMPLE_SETTINGS = {
    "var/etc/satellites.xml": '<?xml version="1.0" encoding="iso-8859-1"?>\n<satellites>\n'
    '\t<sat name="Astra 19.2E" flags="1" position="192">\n'
    '\t\t<transponder frequency="11494000" symbol_rate="22000000" polarization="1" '
    'fec_inner="4"/>\n\t</sat>\n</satellites>\n',
    "var/tuxbox/config/enigma/services": "eDVB services /3/\ntransponders\n00c00000:0437:0001\n"
    "\t11494000:22000000:1:4:192:2\n/\nend\nservices\n6dca:00c00000:0437:0001:1:0\nDas Erste\n"
    "p:ARD\nend\n",
    "var/tuxbox/config/enigma/bouquets": "eDVB bouquets /3/\nbouquets\n0\nFavourites (TV)\n"
    "6dca:00c00000:0437:0001:1:0\nend\nend\n",
    "var/tuxbox/config/enigma/userbouquets.tv.epl": "#NAME User - bouquets (TV)\n"
    "#SERVICE: 4097:7:0:6dca:0437:0001:00c00000:0:0:0:/var/tuxbox/config/enigma/"
    "userbouquet.favourites.tv\n",
    "var/tuxbox/config/enigma/userbouquet.favourites.tv": "#NAME Favourites (TV)\n"
    "#SERVICE: 1:0:1:6dca:437:1:c00000:0:0:0:\n",
    "var/tuxbox/config/enigma/userbouquet.favourites.radio": "#NAME Favourites (Radio)\n",
    "var/tuxbox/config/enigma/config": "i:/elitedvb/system/lastService=1\n"
    "s:/elitedvb/network/hostname=dreambox\n",
    "var/tuxbox/config/enigma/registry": "s:/ezap/ui/language=en_EN\n",
    "var/tuxbox/config/enigma/playlist.epl": "#NAME Playlist\n",
    "var/tuxbox/config/enigma/timeOffsetMap": "00c00000:0437:0001 0\n",
    "var/tuxbox/config/enigma/timer.epl": "#NAME Timerlist\n",
    "var/tuxbox/config/enigma/services.bak": "an old copy that is never transferred\n",
    "var/tuxbox/config/enigma/userbouquet.tv.org": "an original that is never transferred\n",
}

FACTORY_DIRS = ["var/etc", "var/tmp", "var/tuxbox/config/enigma", "var/tuxbox/plugins"]

VERSION_LINES = {
    "1.07": "version=0107200409201200\ncreator=simulated box\n",
    "1.08": "version=0108200512011200\ncreator=simulated box\n",
}
KERNELS = {"1.07": "2.4.20", "1.08": "2.6.5"}


def old_userland_commands():
    """Shell functions of the old userland (/etc/simbox/old-commands), read by /etc/profile and
    by every script that the old userland's /bin/sh runs.

    Debian's BusyBox shell runs its own applets whatever PATH holds, so every applet the old box
    lacks is shadowed by a function that answers as a missing command does (status 127), printf
    (a built-in here, absent there) included; tar, wget and ls go to the old-style stand-ins, df,
    mount and umount to the box's own, sh to the old userland's /bin/sh (so "sh SCRIPT" reads
    these functions as well)."""
    import re
    listed = subprocess.run([common.BUSYBOX, "--list"], check=True, stdout=subprocess.PIPE,
                            text=True).stdout.split()
    keep = set(ALLOWED_COMMANDS) | {"true", "false", "pwd", "kill", "read", "echo", "test"}
    lines = ["# The old box's userland: only its own commands."]
    forced = ("sh", "tar", "wget", "ls", "df", "mount", "umount")
    lines += ['%s() { /bin/%s "$@"; }' % (n, n) for n in forced]
    for name in sorted(set(listed) | {"printf"}):
        if name in keep or not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
            continue
        lines.append('%s() { echo "sh: %s: not found" >&2; return 127; }' % (name, name))
    return "\n".join(lines) + "\n"


def make_factory_var(var_dir):
    """The state of /var after a boot with an erased JFFS partition: folders, no settings."""
    for d in FACTORY_DIRS:
        os.makedirs(os.path.join(os.path.dirname(var_dir), d), exist_ok=True)
    open(os.path.join(var_dir, ".init"), "w").close()


def password_hash(salt, password):
    return hashlib.sha256((salt + password).encode("utf-8")).hexdigest()


def mknod(path, kind, major, minor, mode=0o666):
    os.mknod(path, kind | mode, os.makedev(major, minor))
    os.chmod(path, mode)


def default_cramfs(base):
    """A small real CRAMFS image (cached), standing for the firmware in the flash."""
    cache = os.path.join(base, "cache")
    os.makedirs(cache, exist_ok=True)
    img = os.path.join(cache, "cramfs-v1.img")
    if os.path.exists(img):
        return img
    with tempfile.TemporaryDirectory(dir=cache) as tree:
        os.makedirs(os.path.join(tree, "bin"))
        os.makedirs(os.path.join(tree, "etc/init.d"))
        with open(os.path.join(tree, ".version"), "w") as f:
            f.write(VERSION_LINES["1.08"])
        with open(os.path.join(tree, "etc/init.d/rcS"), "w") as f:
            f.write("#!/bin/sh\nmount -t jffs2 /dev/mtdblock/1 /var\n")
        out = os.path.join(tree + ".img")
        subprocess.run(["mkfs.cramfs", "-N", "big", "-n", "Simulated box", tree, out],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.replace(out, img)
    return img


def write_media_config(root, opts):
    lines = [
        "HDD=%d" % (1 if opts["hdd"] else 0),
        "HDD_SIZE_KB=%d" % opts["hdd_size_kb"],
        "HDD_FREE_KB=%s" % ("" if opts["hdd_free_kb"] is None else str(opts["hdd_free_kb"])),
        "USB_SIZE_KB=%d" % opts["usb_size_kb"],
        "USB_FREE_KB=%s" % ("" if opts["usb_free_kb"] is None else str(opts["usb_free_kb"])),
    ]
    common.atomic_write(os.path.join(root, "etc/simbox/media"), "\n".join(lines) + "\n")


def set_usb_stick(root, layout):
    """Puts a USB stick of the given layout into the box (or takes it out with 'none').

    disc: an ext3 file system on the whole stick; part1: a partition table with an ext3 file system
    on its first partition; blank: a stick with nothing on it; partitioned: a partition table whose
    partition holds no file system yet."""
    node_dir = os.path.join(root, common.USB_PREFIX.lstrip("/"))
    usb = os.path.join(root, "etc/simbox/usb")
    os.makedirs(node_dir, exist_ok=True)
    for name in ("disc", "part1"):
        try:
            os.unlink(os.path.join(node_dir, name))
        except FileNotFoundError:
            pass
        shutil.rmtree(os.path.join(usb, name + ".d"), ignore_errors=True)
        os.makedirs(os.path.join(usb, name + ".d"))
    if layout == "none":
        return
    disc = {"disc": b"SIMFS ext3\n", "part1": b"SIMPT part1\n", "partitioned": b"SIMPT part1\n",
            "blank": b""}[layout]
    with open(os.path.join(node_dir, "disc"), "wb") as f:
        f.write(disc.ljust(512, b"\0"))
    if layout in ("part1", "partitioned"):
        with open(os.path.join(node_dir, "part1"), "wb") as f:
            f.write((b"SIMFS ext3\n" if layout == "part1" else b"").ljust(512, b"\0"))
    if layout in ("disc", "part1"):
        os.makedirs(os.path.join(usb, layout + ".d", "lost+found"), exist_ok=True)


def build(inst, opts):
    """Creates inst/root and inst/ctl. opts is the parsed start options (a dict)."""
    root = os.path.join(inst, "root")
    ctl = os.path.join(inst, "ctl")
    for d in ["bin", "sbin", "usr", "lib", "proc", "etc/simbox/usb", "tmp", "hdd", "mnt/usb",
              "dev/pts", "dev/mtd", "dev/dbox", "root", "var"]:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    os.symlink("usr/lib64", os.path.join(root, "lib64"))
    os.chmod(os.path.join(root, "tmp"), 0o1777)
    for d in ["faults", "cmd", "www/cgi-bin", "lib/modules"]:
        os.makedirs(os.path.join(ctl, d), exist_ok=True)

    # The shell and its commands.
    old = opts.get("userland", "old") == "old"
    for a in OLD_BIN_APPLETS if old else BIN_APPLETS:
        os.symlink(common.BUSYBOX, os.path.join(root, "bin", a))
    for a in OLD_SBIN_APPLETS if old else SBIN_APPLETS:
        os.symlink(common.BUSYBOX, os.path.join(root, "sbin", a))
    os.symlink(common.BUSYBOX, os.path.join(root, "bin", "busybox"))
    # Every applet, for the simulated box's own scripts only (not on the shell's PATH).
    helpers = os.path.join(root, "etc/simbox/bin")
    os.makedirs(helpers, exist_ok=True)
    for a in BIN_APPLETS + SBIN_APPLETS:
        os.symlink(common.BUSYBOX, os.path.join(helpers, a))
    fakes = dict(FAKES)
    if old:
        fakes.update(OLD_FAKES)
    if old:
        common.atomic_write(os.path.join(ctl, "allowed-commands"), "\n".join(ALLOWED_COMMANDS) + "\n")
    for where in (ctl, os.path.join(root, "etc/simbox")):
        common.atomic_write(os.path.join(where, "userland"), ("old" if old else "new") + "\n")
    for dest, src in fakes.items():
        # Never through an applet's link: that would write the host's BusyBox.
        if os.path.lexists(os.path.join(root, dest)):
            os.unlink(os.path.join(root, dest))
        shutil.copy(os.path.join(common.BOXFILES, src), os.path.join(root, dest))
        os.chmod(os.path.join(root, dest), 0o755)
    if old:
        os.unlink(os.path.join(root, "bin/sh"))
        common.atomic_write(os.path.join(root, "bin/sh"), OLD_SH)
        os.chmod(os.path.join(root, "bin/sh"), 0o755)
        common.atomic_write(os.path.join(root, "etc/simbox/old-commands"), old_userland_commands())

    # /etc of the box.
    etc = os.path.join(root, "etc")
    home = opts.get("home") or "/"
    os.makedirs(os.path.join(root, home.lstrip("/")), exist_ok=True)
    with open(os.path.join(etc, "passwd"), "w") as f:
        f.write("%s:x:0:0:root:%s:/bin/sh\n" % (opts["user"], home))
        if opts["user"] != "root":
            f.write("root:x:0:0:root:%s:/bin/sh\n" % home)
    with open(os.path.join(etc, "group"), "w") as f:
        f.write("root:x:0:\n")
    with open(os.path.join(etc, "hostname"), "w") as f:
        f.write("dreambox\n")
    shutil.copy(os.path.join(common.BOXFILES, "profile"), os.path.join(etc, "profile"))
    if old:
        with open(os.path.join(etc, "profile"), "a") as f:
            f.write(". /etc/simbox/old-commands\n")
            if home != "/":
                # The old box's login changes to root's home folder before it starts the shell,
                # and the box's own profile does not leave it.
                f.write("cd %s\n" % shlex.quote(home))
    write_media_config(root, opts)
    set_usb_stick(root, opts["usb"])

    # Devices: the few character devices the shell needs, loop devices for SquashFS mounts,
    # the front-panel device as a plain file, the flash partitions (mounted over dev/mtd).
    dev = os.path.join(root, "dev")
    for name, major, minor in [("null", 1, 3), ("zero", 1, 5), ("random", 1, 8),
                               ("urandom", 1, 9), ("tty", 5, 0), ("loop-control", 10, 237)]:
        mknod(os.path.join(dev, name), stat.S_IFCHR, major, minor)
    for i in range(64):
        mknod(os.path.join(dev, "loop%d" % i), stat.S_IFBLK, 7, i, 0o660)
    os.symlink("pts/ptmx", os.path.join(dev, "ptmx"))
    if opts["front_panel"]:
        open(os.path.join(dev, "dbox", "fp0"), "w").close()
    os.makedirs(os.path.join(dev, "ide/host0/bus0/target0/lun0"), exist_ok=True)
    open(os.path.join(dev, "ide/host0/bus0/target0/lun0/part1"), "w").close()

    # Firmware version and kernel module folders (/lib/modules is laid over the host's /lib).
    version = opts["version_line"]
    if version is None:
        version = VERSION_LINES.get(opts["firmware"], VERSION_LINES["1.08"])
    if version != "":
        with open(os.path.join(root, ".version"), "w") as f:
            f.write(version)
    kernels = opts["kernels"] or [KERNELS.get(opts["firmware"], "2.6.5")]
    for k in kernels:
        os.makedirs(os.path.join(ctl, "lib/modules", k, "kernel"), exist_ok=True)
    if opts["running_image"] is not None:
        with open(os.path.join(root, "Image.info"), "w") as f:
            f.write("name=%s\n" % opts["running_image"])

    # /var with the sample settings.
    make_factory_var(os.path.join(root, "var"))
    if opts["settings"]:
        for rel, text in SAMPLE_SETTINGS.items():
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)

    # Flash: CRAMFS partition then JFFS partition in one backing file.
    with open(default_cramfs(common.BASE), "rb") as f:
        cram = f.read()
    jffs_bytes = jffs.encode_var(os.path.join(root, "var")) or b"\xff" * common.JFFS_SIZE
    with open(os.path.join(ctl, "flash.bin"), "wb") as f:
        f.write(cram + b"\xff" * (common.CRAMFS_SIZE - len(cram)))
        f.write(jffs_bytes)

    # Logins: the password is kept only as salted hashes.
    salt = secrets.token_hex(8)
    with open(os.path.join(ctl, "login"), "w") as f:
        f.write("%s\n%s\n%s\n" % (salt, hashlib.sha256(opts["user"].encode()).hexdigest(),
                                  password_hash(salt, opts["password"])))
    os.chmod(os.path.join(ctl, "login"), 0o600)
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import crypt
        md5 = crypt.crypt(opts["password"], crypt.mksalt(crypt.METHOD_MD5))
    with open(os.path.join(ctl, "httpd.conf"), "w") as f:
        f.write("/cgi-bin:%s:%s\n" % (opts["user"], md5))
    os.chmod(os.path.join(ctl, "httpd.conf"), 0o600)
    for name in ["xmessage", "admin", "reloadSettings", "reloadUserBouquets", "reloadTimerList"]:
        path = os.path.join(ctl, "www/cgi-bin", name)
        with open(path, "w") as f:
            f.write("#!%s\nimport sys\nsys.path.insert(0, %r)\nfrom simbox_lib import webcgi\n"
                    "webcgi.main(%r)\n" % (common.PYTHON, os.path.dirname(common.HERE), ctl))
        os.chmod(path, 0o755)
    with open(os.path.join(ctl, "issue"), "w") as f:
        f.write("Welcome to the simulated box\n")
    for name, value in opts["faults"].items():
        common.atomic_write(os.path.join(ctl, "faults", name), value + "\n")
    open(os.path.join(ctl, "web.log"), "w").close()
    return root, ctl
