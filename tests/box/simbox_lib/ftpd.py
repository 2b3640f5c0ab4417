"""FTP server of the simulated box: pyftpdlib rooted at the box root.

Usage: ftpd.py IP ROOT CTL USER
The password is checked against the salted hash in CTL/login. Fault switches in CTL/faults are
read for every connection and command (see common.FAULTS).
"""

import hashlib
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from simbox_lib import common  # noqa: E402

from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer  # noqa: E402
from pyftpdlib.handlers import DTPHandler, FTPHandler, RetryError, _FileReadWriteError  # noqa: E402,E501
from pyftpdlib.servers import FTPServer  # noqa: E402


class HashAuthorizer(DummyAuthorizer):
    def __init__(self, ctl, user, root):
        super().__init__()
        self.ctl = ctl
        with open(os.path.join(ctl, "login")) as f:
            self.salt, self.userhash, self.pwhash = [line.strip() for line in f][:3]
        self.add_user(user, "", root, perm="elradfmwMT")

    def validate_authentication(self, username, password, handler):
        ok_user = hashlib.sha256(username.encode("utf-8", "surrogateescape")).hexdigest()
        ok_pw = hashlib.sha256((self.salt + password).encode("utf-8", "surrogateescape"))
        if common.read_fault(self.ctl, "ftp_refuse_login") == "1":
            raise AuthenticationFailed("Login refused.")
        if ok_user != self.userhash or ok_pw.hexdigest() != self.pwhash:
            raise AuthenticationFailed("Authentication failed.")


def make_handler(ctl):
    class BoxDTP(DTPHandler):
        """Data channel that can drop the session after a number of bytes, or refuse an upload
        after a number of bytes: the 426 goes out at once while the data connection stays open,
        what still comes on it is read and dropped (its amount logged), and its close brings no
        further reply."""

        refused = False
        after_refusal = 0

        def __init__(self, sock, cmd_channel):
            super().__init__(sock, cmd_channel)
            self.received_here = 0
            if common.read_fault_int(ctl, "ftp_refuse_upload_after_bytes") > 0:
                # A buffer of its own size: the kernel's would take a whole image at once, before
                # the server has read enough to refuse it.
                self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)

        def _refuse_upload(self, n):
            limit = common.read_fault_int(ctl, "ftp_refuse_upload_after_bytes")
            if self.refused:
                self.after_refusal += n
                return True
            if limit <= 0 or not self.receive:
                return False
            self.received_here += n
            if self.received_here < limit:
                return False
            self.refused = True
            common.log_line(os.path.join(ctl, "ftpd.log"), "fault: upload refused after %d bytes"
                            % self.received_here)
            self.cmd_channel.respond("426 Upload refused after %d bytes." % self.received_here)
            return True

        def _end_refused(self):
            if self._closed:
                return
            common.log_line(os.path.join(ctl, "ftpd.log"), "fault: %d bytes came after the refusal"
                            % self.after_refusal)
            self._resp = ()
            self.close()

        def handle_close(self):
            if self.refused:
                self._end_refused()
                return
            super().handle_close()

        def handle_error(self):
            if self.refused:
                self._end_refused()
                return
            super().handle_error()

        def _count(self, n):
            limit = common.read_fault_int(ctl, "ftp_drop_after_bytes")
            self.cmd_channel.data_bytes += n
            if limit > 0 and self.cmd_channel.data_bytes >= limit:
                common.log_line(os.path.join(ctl, "ftpd.log"), "fault: drop after %d data bytes"
                                % self.cmd_channel.data_bytes)
                self.cmd_channel.drop()
                return True
            return False

        def handle_read(self):
            try:
                chunk = self.recv(self.ac_in_buffer_size)
            except RetryError:
                return
            except socket.error:
                self.handle_error()
                return
            self.tot_bytes_received += len(chunk)
            if not chunk:
                if self.refused:
                    self._end_refused()
                    return
                self.transfer_finished = True
                return
            if self._count(len(chunk)):
                return
            if self._refuse_upload(len(chunk)):
                return
            if self._data_wrapper is not None:
                chunk = self._data_wrapper(chunk)
            try:
                self.file_obj.write(chunk)
            except OSError as err:
                raise _FileReadWriteError(err)

        handle_read_event = handle_read

        def send(self, data):
            if self._count(len(data)):
                return 0
            return super().send(data)

    class ExtraProducer:
        """What a transfer sends, followed by `extra` bytes more: names for a listing, zero
        bytes for a file."""

        def __init__(self, data, isproducer, extra, names):
            self.first = data if isproducer else None
            self.head = b"" if isproducer else data
            self.extra = extra
            self.names = names
            self.count = 0

        def more(self):
            if self.first is not None:
                chunk = self.first.more()
                if chunk:
                    return chunk
                self.first = None
            if self.head:
                chunk, self.head = self.head, b""
                return chunk
            if self.extra <= 0:
                return b""
            if self.names:
                lines = []
                size = 0
                while size < 65536:
                    self.count += 1
                    line = b"extra-%09d\r\n" % self.count
                    lines.append(line)
                    size += len(line)
                chunk = b"".join(lines)
            else:
                chunk = bytes(65536)
            chunk = chunk[:self.extra]
            self.extra -= len(chunk)
            return chunk

    class BoxFTP(FTPHandler):
        banner = "simulated box FTP server ready."
        use_sendfile = False
        auth_failed_timeout = 0
        dtp_handler = BoxDTP
        passive_ports = None
        permit_foreign_addresses = False

        def on_connect(self):
            self.commands_seen = 0
            self.data_bytes = 0
            if common.read_fault(ctl, "ftp_refuse") == "1":
                self.drop()

        def ftp_SIZE(self, path):
            # The box answers SIZE in either transfer type (pyftpdlib refuses it in ASCII).
            saved, self._current_type = self._current_type, "i"
            try:
                return super().ftp_SIZE(path)
            finally:
                self._current_type = saved

        def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
            extra = common.read_fault_int(ctl, "ftp_send_extra_bytes")
            if extra > 0 and cmd in ("RETR", "NLST"):
                common.log_line(os.path.join(ctl, "ftpd.log"), "fault: %s sends %d bytes more"
                                % (cmd, extra))
                data = ExtraProducer(data, isproducer, extra, cmd == "NLST")
                isproducer = True
            return super().push_dtp_data(data, isproducer=isproducer, file=file, cmd=cmd)

        def drop(self):
            try:
                self.socket.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.close()

        def pre_process_command(self, line, cmd, arg):
            self.commands_seen += 1
            limit = common.read_fault_int(ctl, "ftp_drop_after_commands")
            if limit > 0 and self.commands_seen >= limit:
                common.log_line(os.path.join(ctl, "ftpd.log"), "fault: drop at command %d (%s)"
                                % (self.commands_seen, cmd))
                self.drop()
                return
            delay = common.read_fault_int(ctl, "delay_ms")
            if delay > 0:
                time.sleep(delay / 1000.0)
            if cmd in ("STOR", "RETR", "APPE"):
                self.data_bytes = 0
            return super().pre_process_command(line, cmd, arg)

    return BoxFTP


def main():
    ip, root, ctl, user = sys.argv[1:5]
    handler = make_handler(ctl)
    handler.authorizer = HashAuthorizer(ctl, user, root)
    server = FTPServer((ip, 21), handler)
    server.max_cons = 64
    open(os.path.join(ctl, "ftpd.ready"), "w").close()
    server.serve_forever(timeout=0.2, blocking=True, handle_exit=True)


if __name__ == "__main__":
    main()
