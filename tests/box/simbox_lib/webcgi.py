"""CGI scripts of the simulated box's web interface (BusyBox httpd runs them after the login).

Every request is appended to ctl/web.log as one JSON object per line:
  {"n": 1, "time": 1700000000.1, "path": "/cgi-bin/xmessage", "query": "timeout=10&...",
   "params": {"timeout": "10", "caption": "Brimmerlode", "body": "decoded text"},
   "user": "root", "method": "GET", "remote": "127.0.0.5"}
The television message of /cgi-bin/xmessage is "params"."body", percent-decoded.
/cgi-bin/admin?command=reboot answers and then asks the box to reboot (like the front panel);
?command=standby puts the box into standby (ctl/standby).
"""

import fcntl
import json
import os
import sys
import time
import urllib.parse

from . import common

KNOWN = {"xmessage", "admin", "reloadSettings", "reloadUserBouquets", "reloadTimerList"}


def parse_query(query):
    params = {}
    for part in query.split("&") if query else []:
        key, _, value = part.partition("=")
        params[urllib.parse.unquote(key)] = urllib.parse.unquote(value, errors="replace")
    return params


def append_log(ctl, entry):
    path = os.path.join(ctl, "web.log")
    with open(path, "a+", encoding="utf-8") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        f.seek(0)
        entry["n"] = sum(1 for _ in f) + 1
        f.seek(0, os.SEEK_END)
        f.write(json.dumps(entry, ensure_ascii=False) + "\n")
        f.flush()


def main(ctl):
    script = os.environ.get("SCRIPT_NAME", "")
    name = script.rsplit("/", 1)[-1]
    query = os.environ.get("QUERY_STRING", "")
    params = parse_query(query)
    entry = {
        "time": time.time(),
        "path": script,
        "query": query,
        "params": params,
        "user": os.environ.get("REMOTE_USER", ""),
        "method": os.environ.get("REQUEST_METHOD", ""),
        "remote": os.environ.get("REMOTE_ADDR", ""),
    }
    if common.read_fault(ctl, "web_refuse_login") == "1":
        # The web interface refuses the login: nothing reaches the request log.
        sys.stdout.write("Status: 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Dreambox\""
                         "\r\nContent-Type: text/plain\r\n\r\n401 Unauthorized\n")
        sys.stdout.flush()
        return
    delay = common.read_fault_int(ctl, "web_delay_ms")
    if delay > 0:
        time.sleep(delay / 1000.0)
    append_log(ctl, entry)
    if name == "admin":
        command = params.get("command", "")
        if command == "reboot":
            common.atomic_write(os.path.join(ctl, "cmd", "reboot"), "web\n")
        elif command == "standby":
            common.atomic_write(os.path.join(ctl, "standby"), "1\n")
        elif command == "wakeup":
            try:
                os.unlink(os.path.join(ctl, "standby"))
            except FileNotFoundError:
                pass
    body = "+ok\n" if name in KNOWN else "-error\n"
    sys.stdout.write("Content-Type: text/plain\r\n\r\n" + body)
    sys.stdout.flush()
