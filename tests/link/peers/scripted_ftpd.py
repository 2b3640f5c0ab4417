#!/usr/bin/python3
"""A scripted FTP peer for the client's edge cases: fixed replies, stalls, a PASV reply that names
a foreign address. It serves one control connection and logs every command line it receives (one
per line) into LOG.

usage: scripted_ftpd.py ADDRESS PORT SCENARIO LOG
scenarios:
  multiline     multi-line greeting and login replies, "syst" answered 500, PASV naming
                10.255.255.1, STOR answered 150 then "426" and "226", SIZE answered 550
  stor-full     logs in, STOR answered 150, the data taken to its end, then only "426 Failure
                writing network stream." (as a server whose disk is full answers)
  stor-refuse-NNN  logs in, STOR answered 150; once 64 KiB of data came, the reply NNN (426, 451
                or 452) while the data connection stays open; what still comes on it is read and
                dropped, and its amount logged as "AFTER n" once the client closes or resets it
  stall-greeting  accepts and never says anything
  stall-data    logs in, RETR answered 150, then neither data nor close
"""
import socket
import sys
import time


REFUSALS = {
    "426": "426 Connection closed; transfer aborted.",
    "451": "451 Requested action aborted: local error in processing.",
    "452": "452 Insufficient storage space in system.",
}


def main():
    address, port, scenario, log_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(1)
    data_listener = socket.socket()
    data_listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if scenario.startswith("stor-refuse-"):
        # A receive buffer of its own size: the kernel's own would grow to take a whole file
        # before the server reads a byte, and the client would be done before the reply.
        data_listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
    data_listener.bind((address, 0))
    data_listener.listen(1)
    data_port = data_listener.getsockname()[1]
    print("READY", flush=True)
    conn, _ = listener.accept()
    conn.settimeout(30)
    # Each reply goes out as it is written (it must not wait for the client's ACK of the last).
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    log = open(log_path, "w", buffering=1)
    reader = conn.makefile("rb")

    def send(text):
        conn.sendall(text.encode() + b"\r\n")

    if scenario == "stall-greeting":
        time.sleep(30)
        return
    if scenario == "multiline":
        send("220-Welcome to the\r\n    scripted box\r\n220 ready")
    else:
        send("220 ready")
    for raw in reader:
        line = raw.decode("utf-8", "replace").rstrip("\r\n")
        log.write(line + "\n")
        verb = line.split(" ")[0].upper()
        if verb == "USER":
            send("331 password please")
        elif verb == "PASS":
            send("230-Logged in.\r\n230 Enjoy" if scenario == "multiline" else "230 ok")
        elif verb == "TYPE":
            send("200 binary")
        elif verb == "SYST":
            send("500 not understood" if scenario == "multiline" else "215 UNIX")
        elif verb == "PASV":
            p1, p2 = divmod(data_port, 256)
            send("227 Entering Passive Mode (10,255,255,1,%d,%d)" % (p1, p2))
        elif verb == "STOR" and scenario == "stor-full":
            send("150 go ahead")
            data, _ = data_listener.accept()
            received = b""
            while True:
                chunk = data.recv(65536)
                if not chunk:
                    break
                received += chunk
            data.close()
            send("426 Failure writing network stream.")
            log.write("DATA %d\n" % len(received))
        elif verb == "STOR" and scenario.startswith("stor-refuse-"):
            send("150 go ahead")
            data, _ = data_listener.accept()
            received = 0
            while received < 65536:
                chunk = data.recv(65536)
                if not chunk:
                    break
                received += len(chunk)
            log.write("DATA %d\n" % received)
            send(REFUSALS[scenario[len("stor-refuse-"):]])
            after = 0
            try:
                while True:
                    chunk = data.recv(65536)
                    if not chunk:
                        break
                    after += len(chunk)
            except OSError:
                pass
            data.close()
            log.write("AFTER %d\n" % after)
        elif verb == "STOR":
            send("150 go ahead")
            data, _ = data_listener.accept()
            received = b""
            while True:
                chunk = data.recv(65536)
                if not chunk:
                    break
                received += chunk
            data.close()
            log.write("DATA %d\n" % len(received))
            send("426 connection closed; transfer aborted")
            send("226 but the file is complete")
        elif verb == "RETR":
            send("150 here it comes")
            data, _ = data_listener.accept()
            time.sleep(30)
            return
        elif verb == "SIZE":
            send("550 no such file")
        elif verb == "QUIT":
            return
        else:
            send("502 not here")


if __name__ == "__main__":
    main()
