#!/usr/bin/env python3
"""Sends malformed heads of about 1 MB, all at once on connections of their own, then reads
the server's resident memory.

Each head is a request line and then "x" lines with no colon, ending in a blank line, so the
service reads the whole head and refuses it with a 400. With as many connections as event
loops, every loop parses one. Prints the resident memory before, right after and a second
after; exits non-zero when a reply is not a 400. Asserts replies only, never a size.
    large_heads.py SERVER_PID [COUNT=15] [BYTES=1048576]
"""
import socket
import sys
import threading
import time

from idle_connections import rss_kib


def send_head(size, results, i):
    head = b"GET /parse?phone=1 HTTP/1.1\r\nHost: x\r\n"
    head += b"x\n" * ((size - len(head) - 2) // 2) + b"\r\n"
    try:
        with socket.create_connection(("127.0.0.1", 8080), timeout=30) as s:
            s.sendall(head)
            reply = b""
            while chunk := s.recv(65536):
                reply += chunk
        results[i] = reply.split(b"\r\n", 1)[0]
    except OSError as e:
        results[i] = str(e).encode()


def main():
    pid = int(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 1048576
    before = rss_kib(pid)
    results = [b""] * count
    threads = [threading.Thread(target=send_head, args=(size, results, i)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    after = rss_kib(pid)
    time.sleep(1)
    settled = rss_kib(pid)
    wrong = [r for r in results if not r.startswith(b"HTTP/1.1 400")]
    print(f"{count} malformed heads of {size} bytes: resident {before / 1024:.1f} MB before, "
          f"{after / 1024:.1f} MB after, {settled / 1024:.1f} MB a second later")
    if wrong:
        print(f"large heads: {len(wrong)} replies were not 400, e.g. {wrong[0]!r}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
