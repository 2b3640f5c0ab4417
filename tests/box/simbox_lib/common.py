"""Shared constants and small helpers of the simulated box.

Layout of one instance (all under the base folder, default /tmp/bl-simbox):

    locks/N.lock        flock-held while instance N (address 127.0.0.N) lives
    locks/N.info        JSON: instance folder, process ids (written by the owner)
    N-TOKEN/root/       the box root (the chroot)
    N-TOKEN/ctl/        control folder: config, faults/, logs, flash.bin, state
"""

import json
import os
import secrets
import time

BASE = os.environ.get("SIMBOX_BASE", "/tmp/bl-simbox")
LOCKS = os.path.join(BASE, "locks")
FIRST_N = 2
LAST_N = 200

HERE = os.path.dirname(os.path.abspath(__file__))
BOXFILES = os.path.join(os.path.dirname(HERE), "boxfiles")
PYTHON = "/usr/bin/python3"  # Debian's, the one with pyftpdlib and fusepy
BUSYBOX = "/usr/bin/busybox"

# Flash layout: /dev/mtd/3 covers the CRAMFS partition followed by the JFFS partition
# (the whole flash without the boot loader), so erasing it erases both.
CRAMFS_SIZE = 6291456  # /dev/mtd/0
JFFS_SIZE = 1835008  # /dev/mtd/1
FLASH_SIZE = CRAMFS_SIZE + JFFS_SIZE  # /dev/mtd/3, 8,126,464 bytes
ERASE_BLOCK = 65536

USB_PREFIX = "/dev/scsi/host0/bus0/target0/lun0/"

# Fault switches: one file each under ctl/faults/, holding the value as text.
FAULTS = {
    "refuse_login": "0",  # 1: every telnet login gets "Login incorrect"
    "login_stall": "none",  # silent | login | password: where the login dialogue stops
    "telnet_refuse": "0",  # 1: telnet connections are closed at once
    "telnet_drop_after_bytes": "0",  # close a telnet session after N bytes from the box
    "telnet_drop_mark": "",  # count those N bytes only from the end of this text on
    "ftp_refuse": "0",  # 1: FTP connections are closed at once
    "ftp_refuse_login": "0",  # 1: every FTP login is answered 530
    "ftp_drop_after_commands": "0",  # close the FTP session when command N arrives
    "ftp_drop_after_bytes": "0",  # close the FTP session after N data bytes of a transfer
    "ftp_send_extra_bytes": "0",  # RETR and NLST send N bytes more than the file or folder holds
    "ftp_refuse_upload_after_bytes": "0",  # answer 426 once an upload brought N bytes
    "delay_ms": "0",  # added to every telnet chunk and every FTP reply
    "delay_cut_mark": "",  # hold the box's telnet output back inside each place it sends this
    "delay_cut_at": "0",  # ... N bytes after the start of the text, for delay_ms (50 when 0)
    "web_delay_ms": "0",  # the web interface answers after this delay
    "web_refuse_login": "0",  # 1: the web interface refuses every login (401)
    "reboot_delay_ms": "1000",  # how long a reboot keeps the box down; -1: never back
    "web_reboot_delay_ms": "300",  # admin?command=reboot answers, then reboots after this
}


def new_token():
    return secrets.token_hex(4)


def atomic_write(path, data, mode=0o644):
    if isinstance(data, str):
        data = data.encode()
    tmp = "%s.tmp-%d" % (path, os.getpid())
    with open(tmp, "wb") as f:
        f.write(data)
    os.chmod(tmp, mode)
    os.replace(tmp, path)


def read_text(path, default=""):
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return default


def read_fault(ctl, name):
    value = read_text(os.path.join(ctl, "faults", name), FAULTS[name]).strip()
    return value if value else FAULTS[name]


def read_fault_text(ctl, name):
    """A switch whose value is a text: only the line end that `simbox fault` adds is dropped."""
    try:
        # newline="": a CR in the text stays as it is.
        with open(os.path.join(ctl, "faults", name), "r", encoding="utf-8", errors="replace",
                  newline="") as f:
            value = f.read()
    except OSError:
        return FAULTS[name]
    return value[:-1] if value.endswith("\n") else value


def read_fault_int(ctl, name):
    try:
        return int(read_fault(ctl, name))
    except ValueError:
        return int(FAULTS[name])


def load_json(path, default=None):
    try:
        with open(path, "r", encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


def log_line(path, text):
    with open(path, "a", encoding="utf-8") as f:
        f.write("%s %s\n" % (time.strftime("%H:%M:%S"), text))
