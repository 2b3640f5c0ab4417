#!/usr/bin/python3
"""A small FTP client for the simulated box's own tests (Python's ftplib, passive, binary).

Usage: ftp_probe.py IP USER OP...   (the password comes from $FTP_PASSWORD)
OPs: put:LOCAL:REMOTE  get:REMOTE:LOCAL  nlst:DIR  size:PATH  site:TEXT  pwd  cwd:DIR  dele:PATH
Prints one line per OP: "OK <reply or result>" or "ERR <reply>"; an nlst result is the names
separated by "|".
"""
import ftplib
import os
import sys


def main():
    ip, user = sys.argv[1], sys.argv[2]
    f = ftplib.FTP()
    f.connect(ip, 21, timeout=20)
    f.login(user, os.environ.get("FTP_PASSWORD", ""))
    f.set_pasv(True)
    f.voidcmd("TYPE I")
    for op in sys.argv[3:]:
        kind, _, rest = op.partition(":")
        try:
            if kind == "put":
                local, remote = rest.split(":", 1)
                with open(local, "rb") as src:
                    r = f.storbinary("STOR " + remote, src)
            elif kind == "get":
                remote, local = rest.split(":", 1)
                with open(local, "wb") as dst:
                    r = f.retrbinary("RETR " + remote, dst.write)
            elif kind == "nlst":
                r = "|".join(f.nlst(rest))
                f.voidcmd("TYPE I")
            elif kind == "size":
                r = f.sendcmd("SIZE " + rest)
            elif kind == "site":
                r = f.sendcmd("SITE " + rest)
            elif kind == "pwd":
                r = f.sendcmd("PWD")
            elif kind == "cwd":
                r = f.sendcmd("CWD " + rest)
            elif kind == "dele":
                r = f.sendcmd("DELE " + rest)
            else:
                r = "unknown op " + kind
            print("OK " + r, flush=True)
        except ftplib.all_errors as e:
            print("ERR " + str(e), flush=True)
    try:
        f.quit()
    except ftplib.all_errors:
        pass


if __name__ == "__main__":
    main()
