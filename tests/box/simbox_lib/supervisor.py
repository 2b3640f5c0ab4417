"""The supervisor of one simulated box. It runs as process 1 of a private PID and mount namespace
(started through unshare by `simbox start`), so that everything of the box ends with it: the
kernel kills the namespace's processes and drops its mounts (and the loop devices they hold).

It mounts the box (host /usr and /lib read-only, its own devpts, a tmpfs /tmp, the flash file
system on /dev/mtd), runs the servers (telnet relay in front of BusyBox telnetd, pyftpdlib,
BusyBox httpd), watches /dev/dbox/fp0 and ctl/cmd/ for reboot requests and carries out reboots.
"""

import asyncio
import ctypes
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import time

from . import common, jffs

libc = ctypes.CDLL(None, use_errno=True)
MNT_DETACH = 2


SHELL_WORDS = {"if", "then", "else", "elif", "fi", "case", "esac", "for", "while", "until", "do",
               "done", "in", "{", "}", "!", "y", "PS1",
               # built-ins of the old box's shell
               "pwd", "true", "false", "read", "set", "export", "echo", "cd", "exit", ":"}


class CommandWatch:
    """Checks the command lines of one telnet session against the box's own commands.

    Every line the client sends after the prompt assignment (so never the login or the password)
    goes into ctl/commands.log. With the old userland (ctl/allowed-commands), a line whose command
    word is neither an allowed command, a shell word nor a program path, and every "X: not found"
    that the shell answers (a command in a substitution or a pipe included), is written into
    ctl/command-violations together with the last line sent."""

    def __init__(self, ctl):
        self.ctl = ctl
        allowed = common.read_text(os.path.join(ctl, "allowed-commands"), None)
        self.allowed = None if allowed is None else set(allowed.split())
        self.inbuf = b""
        self.outbuf = b""
        self.logging = False
        self.last = ""

    @staticmethod
    def strip_telnet(data):
        out = bytearray()
        i = 0
        while i < len(data):
            b = data[i]
            if b == 0xFF and i + 1 < len(data):
                cmd = data[i + 1]
                if cmd == 0xFF:
                    out.append(0xFF)
                    i += 2
                elif cmd == 0xFA:  # sub-negotiation up to IAC SE
                    end = data.find(b"\xff\xf0", i)
                    i = len(data) if end < 0 else end + 2
                elif cmd in (0xFB, 0xFC, 0xFD, 0xFE):
                    i += 3
                else:
                    i += 2
                continue
            out.append(b)
            i += 1
        return bytes(out)

    def violation(self, text):
        common.log_line(os.path.join(self.ctl, "command-violations"),
                        "%s (line: %s)" % (text, self.last))

    def check_line(self, line):
        word = line.strip().split(" ", 1)[0] if line.strip() else ""
        if "=" in word and not word.startswith("="):
            return  # an assignment (the prompt)
        if not word or word in SHELL_WORDS or word in self.allowed:
            return
        if word.startswith("/") or word.startswith("./"):
            return  # a program the tools put on the box
        self.violation("command %r is not the box's" % word)

    def to_box(self, data):
        self.inbuf += self.strip_telnet(data)
        while True:
            cut = [i for i in (self.inbuf.find(b"\r"), self.inbuf.find(b"\n")) if i >= 0]
            if not cut:
                break
            at = min(cut)
            raw, self.inbuf = self.inbuf[:at], self.inbuf[at + 1:]
            line = raw.replace(b"\x00", b"").decode("utf-8", "replace")
            if not self.logging:
                if line.startswith("PS1="):
                    self.logging = True
                continue
            line = "".join(c for c in line if c >= " " or c == "\t")
            self.last = line
            common.log_line(os.path.join(self.ctl, "commands.log"), line)
            if self.allowed is not None:
                self.check_line(line)

    def from_box(self, data):
        if self.allowed is None or not self.logging:
            return
        self.outbuf = (self.outbuf + data)[-4096:]
        while b"\n" in self.outbuf:
            line, _, self.outbuf = self.outbuf.partition(b"\n")
            text = line.decode("utf-8", "replace")
            name = text.rstrip("\r").rsplit(":", 2)
            # A missing command, not a missing program file ("sh: /tmp/x: not found").
            if text.rstrip("\r").endswith(": not found") and len(name) == 3 and "/" not in name[1]:
                self.violation(text.strip())


class OutputCutter:
    """The delay_cut fault: the box's telnet output goes out cut at delay_cut_at bytes after the
    start of every place where it holds delay_cut_mark, with a pause of delay_ms (50 ms while
    that is 0) at the cut, so the client reads the two parts as two packets. Only cuts inside
    the line that holds the mark (up to right after its LF) are made. A chunk that ends
    with the beginning of the mark is held back until the rest comes (or 50 ms pass), so a mark
    split across the box's own writes is found as well. Each cut is a line in ctl/cuts."""

    def __init__(self, ctl, loop, deliver_now):
        self.ctl = ctl
        self.loop = loop
        self.deliver_now = deliver_now
        self.held = b""
        self.pos = 0  # stream offset of the first byte not yet sent (held bytes included)
        self.cuts = {}  # stream offsets still to cut at -> where the mark starts

    def take_held(self):
        data, self.held = self.held, b""
        self.pos += len(data)
        return data

    async def flush(self, dst):
        await self.loop.sock_sendall(dst, self.take_held())

    async def send(self, dst, data, drain):
        mark = common.read_fault_text(self.ctl, "delay_cut_mark").encode("utf-8",
                                                                         "surrogateescape")
        at = common.read_fault_int(self.ctl, "delay_cut_at")
        if not mark or at <= 0:
            self.cuts.clear()
            await self.loop.sock_sendall(dst, self.take_held() + data)
            self.pos += len(data)
            return
        buf = self.held + data
        base = self.pos
        i = buf.find(mark)
        while i >= 0:
            self.cuts.setdefault(base + i + at, base + i)
            i = buf.find(mark, i + 1)
        keep = 0
        for k in range(min(len(mark) - 1, len(buf)), 0, -1):
            if buf.endswith(mark[:k]):
                keep = k
                break
        out, self.held = buf[: len(buf) - keep], buf[len(buf) - keep:]
        end = base + len(out)
        # Only inside the line that holds the mark (or right after its LF): a cut beyond would
        # fall into what follows, the prompt.
        for cut, start in list(self.cuts.items()):
            lo, hi = max(start, base) - base, min(cut - 1, end) - base
            if lo < hi and b"\n" in out[lo:hi]:
                del self.cuts[cut]
        pause = common.read_fault_int(self.ctl, "delay_ms")
        pause = (pause if pause > 0 else 50) / 1000.0
        done = 0
        for cut in sorted(c for c in self.cuts if c <= end):
            del self.cuts[cut]
            if cut <= base:
                continue  # already sent
            await self.loop.sock_sendall(dst, out[done: cut - base])
            done = cut - base
            common.log_line(os.path.join(self.ctl, "cuts"), "%d" % cut)
            try:
                await asyncio.sleep(pause)
            except asyncio.CancelledError:
                self.deliver_now(dst, out[done:] + self.take_held() + drain())
                raise
        await self.loop.sock_sendall(dst, out[done:])
        self.pos = end


class Supervisor:
    def __init__(self, inst, ip, opts):
        self.inst = inst
        self.ip = ip
        self.opts = opts
        self.root = os.path.join(inst, "root")
        self.ctl = os.path.join(inst, "ctl")
        self.logf = os.path.join(self.ctl, "supervisor.log")
        self.procs = {}  # name -> Popen of the servers
        self.flashfs = None
        self.listener = None
        self.accept_task = None
        self.sessions = set()  # open telnet relay tasks
        self.state = "starting"
        self.boots = 0
        self.last_var_sig = None
        self.rebooting = False
        self.stopping = False

    # ----------------------------------------------------------------------------- helpers
    def log(self, text):
        common.log_line(self.logf, text)

    def set_state(self, state):
        self.state = state
        common.atomic_write(os.path.join(self.ctl, "state"), state + "\n")

    def run(self, *args):
        subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)

    def spawn(self, name, args, **kw):
        out = open(os.path.join(self.ctl, name + ".log"), "ab")
        p = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                             close_fds=True, **kw)
        out.close()
        self.procs[name] = p
        return p

    def reap(self):
        while True:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return

    def flash_region(self, offset, length):
        with open(os.path.join(self.ctl, "flash.bin"), "rb") as f:
            f.seek(offset)
            return f.read(length)

    def write_flash_region(self, offset, data):
        with open(os.path.join(self.ctl, "flash.bin"), "r+b") as f:
            f.seek(offset)
            f.write(data)

    # ----------------------------------------------------------------------------- mounts
    def mount_box(self):
        r = self.root
        self.run("mount", "--bind", "/usr", r + "/usr")
        self.run("mount", "-o", "remount,bind,ro", r + "/usr")
        # The host's /lib, read-only, with the box's own kernel module folders laid over it.
        try:
            self.run("mount", "-t", "overlay", "overlay", "-o",
                     "lowerdir=%s:%s" % (os.path.join(self.ctl, "lib"), os.path.realpath("/lib")),
                     r + "/lib")
        except subprocess.CalledProcessError:
            self.log("overlay of /lib failed, binding the host's /lib without the box's modules")
            self.run("mount", "--bind", "/lib", r + "/lib")
            self.run("mount", "-o", "remount,bind,ro", r + "/lib")
        self.run("mount", "-t", "proc", "proc", r + "/proc")
        self.run("mount", "-t", "devpts", "-o", "newinstance,ptmxmode=0666,mode=0620", "devpts",
                 "/dev/pts")
        self.run("mount", "--bind", "/dev/pts", r + "/dev/pts")
        self.run("mount", "-t", "tmpfs", "-o", "size=%dk,mode=1777" % self.opts["tmp_kb"],
                 "tmpfs", r + "/tmp")
        self.start_flashfs()

    def start_flashfs(self):
        mp = self.root + "/dev/mtd"
        self.flashfs = subprocess.Popen(
            [common.PYTHON, os.path.join(common.HERE, "flashfs.py"),
             os.path.join(self.ctl, "flash.bin"), mp, self.ctl, self.opts["flash_mode"]],
            stdin=subprocess.DEVNULL, stdout=open(os.path.join(self.ctl, "flashfs.log"), "ab"),
            stderr=subprocess.STDOUT, close_fds=True)
        for _ in range(500):
            if os.path.ismount(mp):
                return
            if self.flashfs.poll() is not None:
                break
            time.sleep(0.01)
        raise RuntimeError("the flash file system did not come up (see ctl/flashfs.log)")

    def base_mounts(self):
        r = self.root
        return {r + "/usr", r + "/lib", r + "/proc", r + "/dev/pts", r + "/tmp", r + "/dev/mtd"}

    def mounts_under_root(self):
        result = []
        with open("/proc/self/mountinfo") as f:
            for line in f:
                mp = line.split()[4].replace("\\040", " ")
                if mp.startswith(self.root + "/"):
                    result.append(mp)
        return result

    def umount(self, path):
        if libc.umount2(path.encode(), MNT_DETACH) != 0:
            self.log("umount %s: %s" % (path, os.strerror(ctypes.get_errno())))

    def drop_box_mounts(self, everything=False):
        """Unmounts what the box's own commands mounted (SquashFS loops, the USB stick)."""
        keep = set() if everything else self.base_mounts()
        for mp in sorted(set(self.mounts_under_root()), key=len, reverse=True):
            if mp not in keep:
                self.umount(mp)

    # ----------------------------------------------------------------------------- processes
    def kill_box_processes(self):
        """Kills every process of the namespace but the supervisor and the flash file system."""
        keep = {os.getpid()}
        if self.flashfs is not None and self.flashfs.poll() is None:
            keep.add(self.flashfs.pid)
        for _ in range(100):
            victims = [int(p) for p in os.listdir("/proc") if p.isdigit() and int(p) not in keep]
            if not victims:
                break
            for pid in victims:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.01)
            self.reap()
        for p in self.procs.values():
            p.poll()
        self.procs.clear()

    def open_flash_users(self):
        mtd = self.root + "/dev/mtd/"
        users = []
        for p in os.listdir("/proc"):
            if not p.isdigit():
                continue
            try:
                for fd in os.listdir("/proc/%s/fd" % p):
                    if os.readlink("/proc/%s/fd/%s" % (p, fd)).startswith(mtd):
                        users.append(int(p))
            except OSError:
                continue
        return users

    # ----------------------------------------------------------------------------- servers
    def start_servers(self):
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}
        self.spawn("httpd", [common.BUSYBOX, "httpd", "-f", "-vv", "-p", "%s:80" % self.ip,
                             "-h", os.path.join(self.ctl, "www"),
                             "-c", os.path.join(self.ctl, "httpd.conf"), "-r", "Dreambox"],
                   env=env)
        ready = os.path.join(self.ctl, "ftpd.ready")
        if os.path.exists(ready):
            os.unlink(ready)
        self.spawn("ftpd", [common.PYTHON, os.path.join(common.HERE, "ftpd.py"), self.ip,
                            self.root, self.ctl, self.opts["user"]], env=env)
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((self.ip, 23))
        sock.listen(16)
        sock.setblocking(False)
        self.listener = sock
        self.accept_task = asyncio.get_running_loop().create_task(self.accept_loop(sock))
        deadline = time.time() + 10
        while not os.path.exists(ready):
            if self.procs["ftpd"].poll() is not None or time.time() > deadline:
                raise RuntimeError("the FTP server did not come up (see ctl/ftpd.log)")
            time.sleep(0.01)
        while not self.port_open(80):
            if self.procs["httpd"].poll() is not None or time.time() > deadline:
                raise RuntimeError("the web server did not come up (see ctl/httpd.log)")
            time.sleep(0.01)

    def port_open(self, port):
        s = socket.socket()
        try:
            s.settimeout(0.2)
            return s.connect_ex((self.ip, port)) == 0
        finally:
            s.close()

    @staticmethod
    def forget_socket(sock):
        """Closes a socket that tasks of the loop may wait on (their registrations go first)."""
        loop = asyncio.get_running_loop()
        try:
            fd = sock.fileno()
            if fd >= 0:
                loop.remove_reader(fd)
                loop.remove_writer(fd)
        except (OSError, ValueError):
            pass
        try:
            sock.close()
        except OSError:
            pass

    def stop_servers(self):
        if self.accept_task is not None:
            self.accept_task.cancel()
            self.accept_task = None
        if self.listener is not None:
            self.forget_socket(self.listener)
            self.listener = None
        for task in list(self.sessions):
            task.cancel()
        for p in self.procs.values():
            if p.poll() is None:
                p.kill()

    async def accept_loop(self, sock):
        loop = asyncio.get_running_loop()
        while True:
            try:
                conn, _ = await loop.sock_accept(sock)
            except (OSError, asyncio.CancelledError):
                return
            if self.state != "up" or common.read_fault(self.ctl, "telnet_refuse") == "1":
                conn.close()
                continue
            task = loop.create_task(self.telnet_session(conn))
            self.sessions.add(task)
            task.add_done_callback(self.sessions.discard)

    async def telnet_session(self, conn):
        """One telnet connection: BusyBox telnetd in inetd mode on a socket pair, relayed."""
        try:
            self.sync_jffs(force=False)
        except Exception as e:  # a sync problem must not cost the session
            self.log("JFFS sync failed: %s" % e)
        ours, theirs = socket.socketpair()
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "SIMBOX_CTL": self.ctl,
               "SIMBOX_ROOT": self.root}
        proc = subprocess.Popen([common.BUSYBOX, "telnetd", "-i", "-K", "-l",
                                 os.path.join(common.HERE, "login.sh"), "-f",
                                 os.path.join(self.ctl, "issue")],
                                stdin=theirs, stdout=theirs,
                                stderr=open(os.path.join(self.ctl, "telnetd.log"), "ab"),
                                close_fds=True, env=env)
        theirs.close()
        conn.setblocking(False)
        ours.setblocking(False)
        loop = asyncio.get_running_loop()
        limit = common.read_fault_int(self.ctl, "telnet_drop_after_bytes")
        # With a mark, the bytes are counted from the end of the first place where the box sent
        # it (a point inside a command's output, whatever came before it).
        mark = common.read_fault_text(self.ctl, "telnet_drop_mark").encode("utf-8",
                                                                           "surrogateescape")
        seen = b""
        sent = 0

        def deliver_now(dst, data):
            # A delayed chunk is never lost: when the session ends while it is held back (the box
            # reboots), it still goes out before the connection closes.
            try:
                dst.setblocking(True)
                dst.settimeout(2.0)
                dst.sendall(data)
            except OSError:
                pass

        def delayed():
            return common.read_fault_int(self.ctl, "delay_ms") > 0

        def drain(src):
            # What the box wrote that the relay has not read yet, within the byte limit.
            nonlocal sent
            data = b""
            while True:
                try:
                    chunk = src.recv(65536)
                except (BlockingIOError, InterruptedError, OSError):
                    break
                if not chunk:
                    break
                data += chunk
            if limit > 0 and not mark:
                data = data[: max(0, limit - sent)]
                sent += len(data)
            return data

        async def pump(src, dst, from_box, watch):
            nonlocal sent, seen, mark
            while True:
                try:
                    if from_box and cutter.held:
                        # A text that may begin the cut mark waits a moment for what follows.
                        try:
                            data = await asyncio.wait_for(loop.sock_recv(src, 65536), 0.05)
                        except asyncio.TimeoutError:
                            await cutter.flush(dst)
                            continue
                    else:
                        data = await loop.sock_recv(src, 65536)
                except asyncio.CancelledError:
                    if from_box and (delayed() or cutter.held):
                        # What the box wrote before it went down has not been relayed yet.
                        deliver_now(dst, cutter.take_held() + drain(src))
                    raise
                if not data:
                    return
                try:
                    (watch.from_box if from_box else watch.to_box)(data)
                except Exception as e:  # the check must never cost the session
                    self.log("command watch: %s" % e)
                if from_box and limit > 0:
                    head = b""
                    if mark:
                        seen += data
                        at = seen.find(mark)
                        if at < 0:
                            seen = seen[-len(mark):]
                            await loop.sock_sendall(dst, data)
                            continue
                        # The part of this chunk up to the mark's end is not counted.
                        counted = len(seen) - (at + len(mark))
                        head, data = data[: len(data) - counted], data[len(data) - counted:]
                        mark = b""
                    data = head + data[: max(0, limit - sent)]
                    sent += len(data) - len(head)
                delay = common.read_fault_int(self.ctl, "delay_ms")
                if delay > 0:
                    try:
                        await asyncio.sleep(delay / 1000.0)
                    except asyncio.CancelledError:
                        deliver_now(dst, data + (drain(src) if from_box else b""))
                        raise
                if from_box:
                    await cutter.send(dst, data, lambda: drain(src))
                else:
                    await loop.sock_sendall(dst, data)
                if from_box and limit > 0 and sent >= limit:
                    self.log("fault: telnet session dropped after %d bytes" % sent)
                    return

        watch = CommandWatch(self.ctl)
        cutter = OutputCutter(self.ctl, loop, deliver_now)
        tasks = [loop.create_task(pump(conn, ours, False, watch)),
                 loop.create_task(pump(ours, conn, True, watch))]
        try:
            await asyncio.wait(tasks, return_when=asyncio.FIRST_COMPLETED)
        except asyncio.CancelledError:
            pass
        finally:
            for t in tasks:
                t.cancel()
            # The relays finish what they hold before their sockets go.
            await asyncio.gather(*tasks, return_exceptions=True)
            for s in (conn, ours):
                self.forget_socket(s)
            if proc.poll() is None:
                try:
                    proc.kill()
                except ProcessLookupError:
                    pass

    # ----------------------------------------------------------------------------- flash
    def jffs_written(self):
        return os.path.exists(os.path.join(self.ctl, "jffs-written"))

    def sync_jffs(self, force):
        """Writes /var into the JFFS partition (as the live JFFS2 would have), unless a tool has
        written the partition since the last boot: then the partition decides at the next boot."""
        var = self.root + "/var"
        sig = jffs.tree_signature(var)
        if not force:
            if self.jffs_written() or sig == self.last_var_sig or self.open_flash_users():
                return
        data = jffs.encode_var(var)
        if data is None:
            self.log("JFFS: /var no longer fits into the partition; left as it was")
            return
        self.write_flash_region(common.CRAMFS_SIZE, data)
        self.last_var_sig = sig
        if force and self.jffs_written():
            os.unlink(os.path.join(self.ctl, "jffs-written"))

    def boot_var(self):
        """What a boot makes of /var: the JFFS partition decides."""
        var = self.root + "/var"
        if not self.jffs_written():
            self.sync_jffs(force=True)
            return "kept"
        current = self.flash_region(common.CRAMFS_SIZE, common.JFFS_SIZE)
        from .builder import make_factory_var
        if jffs.is_erased(current):
            jffs.clear_dir(var)
            make_factory_var(var)
            result = "erased: /var starts without settings"
        elif jffs.decode_into(current, var):
            result = "restored from the partition"
        else:
            jffs.clear_dir(var)
            make_factory_var(var)
            result = "unreadable: /var starts without settings"
        self.sync_jffs(force=True)
        return result

    def cramfs_bootable(self):
        head = self.flash_region(0, 32)
        magic_ok = head[:4] in (b"\x28\xcd\x3d\x45", b"\x45\x3d\xcd\x28")
        return magic_ok and head[16:32] == b"Compressed ROMFS"

    def choose_running_image(self):
        """The multiboot plug-in boots the default entry of the boot menu of the medium."""
        info = self.root + "/Image.info"
        plugins = self.root + "/var/tuxbox/plugins/"
        if os.path.exists(info):
            os.unlink(info)
        if not any(os.path.exists(plugins + n) for n in ("corvantine.so", "flash_install.so")):
            return
        media = []
        usb = self.root + "/etc/simbox/usb/"
        for node in ("part1", "disc"):
            if common.read_text(self.root + common.USB_PREFIX + node).startswith("SIMFS ext3"):
                media.append(usb + node + ".d")
        media.append(self.root + "/hdd")
        for medium in media:
            conf = common.read_text(medium + "/tools/lcdmenu.conf", None)
            if conf is None:
                continue
            default = 0
            names = []
            for line in conf.splitlines():
                if line.startswith("default_entry="):
                    try:
                        default = int(line[len("default_entry="):])
                    except ValueError:
                        default = 0
                elif line.startswith("menu_items="):
                    names = line[len("menu_items="):].split(",")
            xfree = len(names) > 1 and names[1] == "XFree86"
            folder = default - 1 - (1 if xfree else 0)
            if default <= 0 or (xfree and default == 1) or folder < 0:
                return
            src = "%s/image/%d/Image.info" % (medium, folder)
            if os.path.exists(src):
                shutil.copy(src, info)
            return

    # ----------------------------------------------------------------------------- reboot
    def boot(self):
        if not self.cramfs_bootable():
            self.log("boot: the CRAMFS partition holds no bootable image; the box stays dark")
            self.set_state("bricked")
            return False
        self.log("boot: /var %s" % self.boot_var())
        # The first boot keeps the running image the start options named.
        if self.boots > 0 or not os.path.exists(self.root + "/Image.info"):
            self.choose_running_image()
        self.start_servers()
        self.boots += 1
        common.atomic_write(os.path.join(self.ctl, "boots"), "%d\n" % self.boots)
        self.set_state("up")
        self.log("boot %d: up" % self.boots)
        return True

    async def reboot(self, why):
        if self.rebooting or self.stopping:
            return
        self.rebooting = True
        started = time.time()
        self.log("reboot requested (%s)" % why)
        self.set_state("rebooting")
        self.stop_servers()
        await asyncio.sleep(0)
        self.kill_box_processes()
        self.drop_box_mounts()
        jffs.clear_dir(self.root + "/tmp")
        for path in (self.root + "/etc/simbox/usb/mounted", os.path.join(self.ctl, "standby")):
            if os.path.exists(path):
                os.unlink(path)
        fp0 = self.root + "/dev/dbox/fp0"
        if os.path.exists(fp0):
            open(fp0, "w").close()
        delay = common.read_fault_int(self.ctl, "reboot_delay_ms")
        if delay < 0:
            self.log("reboot: the box stays down until it is powered on")
            self.set_state("down")
            self.rebooting = False
            return
        await asyncio.sleep(max(0.0, started + delay / 1000.0 - time.time()))
        try:
            self.boot()
        except Exception as e:
            self.log("boot failed: %s" % e)
            self.set_state("failed")
        self.rebooting = False

    async def watch(self):
        fp0 = self.root + "/dev/dbox/fp0"
        cmd = os.path.join(self.ctl, "cmd")
        web_reboot_at = None
        owner = None
        if self.opts.get("owner_fd") is not None:
            owner = select.poll()
            owner.register(self.opts["owner_fd"], select.POLLIN)
        while not self.stopping:
            self.reap()
            if owner is not None and owner.poll(0):
                self.log("the owner process ended")
                self.shutdown()
                return
            try:
                if self.state == "up" and os.path.getsize(fp0) > 0:
                    await self.reboot("front panel")
            except OSError:
                pass
            for name in sorted(os.listdir(cmd)):
                if ".tmp-" in name:
                    continue  # still being written (atomic_write renames it when done)
                path = os.path.join(cmd, name)
                arg = common.read_text(path).strip()
                os.unlink(path)
                if name == "reboot":
                    if arg == "web":
                        web_reboot_at = time.time() + common.read_fault_int(
                            self.ctl, "web_reboot_delay_ms") / 1000.0
                    else:
                        await self.reboot("request")
                elif name == "boot" and self.state in ("down", "bricked", "failed"):
                    try:
                        self.boot()
                    except Exception as e:
                        self.log("boot failed: %s" % e)
                        self.set_state("failed")
                elif name == "sync-flash":
                    self.sync_jffs(force=True)
                    common.atomic_write(os.path.join(self.ctl, "synced"), arg + "\n")
                elif name == "stop":
                    self.shutdown()
                    return
            if web_reboot_at is not None and time.time() >= web_reboot_at:
                web_reboot_at = None
                if self.state == "up":
                    await self.reboot("web interface")
            await asyncio.sleep(0.05)

    def shutdown(self):
        if self.stopping:
            return
        self.stopping = True
        self.log("stop")
        self.stop_servers()
        self.kill_box_processes()
        self.drop_box_mounts()
        self.umount(self.root + "/dev/mtd")
        if self.flashfs is not None and self.flashfs.poll() is None:
            self.flashfs.kill()
            self.flashfs.wait()
        self.drop_box_mounts(everything=True)
        self.set_state("stopped")

    async def main(self):
        loop = asyncio.get_running_loop()
        loop.add_signal_handler(signal.SIGTERM, self.shutdown)
        loop.add_signal_handler(signal.SIGINT, self.shutdown)
        try:
            self.mount_box()
            self.last_var_sig = jffs.tree_signature(self.root + "/var")
            if not self.boot():
                pass
        except Exception as e:
            self.log("start failed: %s" % e)
            self.set_state("failed")
            self.shutdown()
            return 1
        await self.watch()
        return 0


def run(inst, ip, opts):
    sup = Supervisor(inst, ip, opts)
    code = asyncio.run(sup.main())
    sys.exit(code)
