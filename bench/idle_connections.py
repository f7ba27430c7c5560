#!/usr/bin/env python3
"""Opens many idle connections to the service, then asks "/parse" on a new one.

Prints the reply's latency and the server's resident memory before and after; exits non-zero
when the reply is not the expected one. Asserts correct replies only, never a time.
    idle_connections.py SERVER_PID [COUNT]
"""
import json
import socket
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


def ask():
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", 8080), timeout=10) as s:
        s.sendall(b"GET /parse?phone=2015550123&country=US HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    elapsed = time.monotonic() - started
    head, _, body = reply.partition(b"\r\n\r\n")
    return head.split(b"\r\n")[0], body, elapsed


def main():
    pid = int(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    before = rss_kib(pid)
    idle = []
    for _ in range(count):
        idle.append(socket.create_connection(("127.0.0.1", 8080), timeout=10))
    time.sleep(1)
    held = rss_kib(pid)
    status, body, elapsed = ask()
    print(f"idle connections: {len(idle)}")
    print(f"server RSS: {before} KiB before, {held} KiB with them open "
          f"({(held - before) * 1024 / max(len(idle), 1):.0f} bytes per idle connection)")
    print(f"/parse on a new connection: {elapsed * 1000:.2f} ms, {status.decode()}")
    for s in idle:
        s.close()
    ok = status.endswith(b"200 OK") and json.loads(body) == EXPECTED
    if not ok:
        print("unexpected reply:", status, body, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
