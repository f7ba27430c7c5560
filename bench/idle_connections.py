#!/usr/bin/env python3
"""Opens many idle connections to the service, then asks "/parse" on a new one.

Prints the reply's latency with and without the idle connections and the server's resident
memory before and after; exits non-zero when a reply is not the expected one or the server
did not take the connections. Asserts correct replies only, never a time.
    idle_connections.py SERVER_PID [COUNT]
"""
import json
import os
import socket
import statistics
import sys
import time

EXPECTED = {
    "national_number": 2015550123,
    "country_code": 1,
    "is_possible": True,
    "is_valid": True,
    "international_formatted": "+1 201-555-0123",
    "national_formatted": "(201) 555-0123",
}


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def open_sockets(pid):
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:"):
                count += 1
        except OSError:
            pass
    return count


def ask():
    """One "/parse" on a new connection: (status line, body, seconds)."""
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", 8080), timeout=10) as s:
        s.sendall(b"GET /parse?phone=2015550123&country=US HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    elapsed = time.monotonic() - started
    head, _, body = reply.partition(b"\r\n\r\n")
    return head.split(b"\r\n")[0], body, elapsed


def median_ask(times=21):
    """The median latency of several fresh requests, and whether every reply was right."""
    latencies, ok = [], True
    for _ in range(times):
        status, body, elapsed = ask()
        latencies.append(elapsed)
        if not (status.endswith(b"200 OK") and json.loads(body or b"null") == EXPECTED):
            print("unexpected reply:", status, body, file=sys.stderr)
            ok = False
    return statistics.median(latencies), ok


def main():
    pid = int(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    alone, ok_alone = median_ask()
    time.sleep(1)  # the server closes those connections behind the replies
    before = rss_kib(pid)
    sockets_before = open_sockets(pid)
    idle = []
    for _ in range(count):
        idle.append(socket.create_connection(("127.0.0.1", 8080), timeout=10))
    # Connected is not yet accepted: wait until the server holds them all.
    deadline = time.monotonic() + 30
    while open_sockets(pid) < sockets_before + count and time.monotonic() < deadline:
        time.sleep(0.2)
    time.sleep(1)
    held = rss_kib(pid)
    accepted = open_sockets(pid) - sockets_before
    loaded, ok_loaded = median_ask()
    # The idle ones must still be served: a request on one of them gets the right reply too.
    s = idle[len(idle) // 2]
    s.sendall(b"GET /parse?phone=2015550123&country=US HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    reply = b""
    while chunk := s.recv(65536):
        reply += chunk
    head, _, body = reply.partition(b"\r\n\r\n")
    ok_idle = head.startswith(b"HTTP/1.1 200 OK") and json.loads(body or b"null") == EXPECTED
    for s in idle:
        s.close()

    print(f"idle connections: {len(idle)} opened, {accepted} held by the server")
    print(f"server RSS: {before} KiB before, {held} KiB with them open "
          f"({(held - before) * 1024 / max(len(idle), 1):.0f} bytes per idle connection)")
    print(f"/parse on a new connection (median of 21): {alone * 1000:.2f} ms without them, "
          f"{loaded * 1000:.2f} ms with them open")
    print(f"replies: {'all correct' if ok_alone and ok_loaded and ok_idle else 'WRONG'}")
    if not (ok_alone and ok_loaded and ok_idle) or accepted < count:
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
