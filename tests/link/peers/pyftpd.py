#!/usr/bin/python3
"""A pyftpdlib server for the FTP client tests: one account, rooted at a folder, passive mode.

usage: pyftpd.py ADDRESS PORT ROOT USER PASSWORD
Prints READY on standard output once it listens; stops on SIGTERM.
"""
import logging
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    address, port, root, user, password = sys.argv[1:6]
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    # e l r a d f m w M T: change folder, list, read, append, delete, rename, mkdir, write,
    # SITE CHMOD, modification time.
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "pyftpdlib ready"
    handler.permit_foreign_addresses = False
    handler.auth_failed_timeout = 0.1
    server = FTPServer((address, int(port)), handler)
    signal.signal(signal.SIGTERM, lambda *_: server.close_all())
    print("READY", flush=True)
    try:
        server.serve_forever(handle_exit=False)
    except Exception:
        pass


if __name__ == "__main__":
    main()
