#!/usr/bin/env python3
"""Sends a fixed set of raw requests to the service on 127.0.0.1:8080 and prints every reply
byte for byte (the Date value masked), so that two builds' outputs can be diffed: a change
that should keep every reply shows no difference.

The set: "/parse" of every example number of the numbering plan, national with its region
and in "+" form, GET and HEAD; the index page, redirects and unknown paths; form and chunked
POSTs; "Expect"; "OPTIONS *"; HTTP/1.0 with and without keep-alive; pipelined requests; and
malformed or oversized heads. Each request, or pipelined group, goes on a connection of its own.
    replies.py DATA_DIR
"""
import glob
import os
import re
import socket
import sys
import urllib.parse

DATE = re.compile(rb"\r\nDate: [^\r\n]*")


def examples(data_dir):
    """(region, calling code, example number) of every entry."""
    out = []
    for path in sorted(glob.glob(os.path.join(data_dir, "*", "*.txtpb"))):
        text = open(path, encoding="utf-8").read()
        region = re.search(r'^id: "([^"]+)"', text, re.M)
        code = re.search(r"^country_code: (\d+)", text, re.M)
        if not region or not code:
            continue
        for number in re.findall(r'example_number: "(\d+)"', text):
            out.append((region.group(1), code.group(1), number))
    return out


def exchange(raw, timeout=5):
    with socket.create_connection(("127.0.0.1", 8080), timeout=timeout) as s:
        s.sendall(raw)
        s.shutdown(socket.SHUT_WR)
        reply = b""
        try:
            while chunk := s.recv(65536):
                reply += chunk
        except (socket.timeout, ConnectionResetError) as e:
            reply += f"<{type(e).__name__}>".encode()
    return DATE.sub(b"\r\nDate: <masked>", reply)


def get(target, method="GET", extra=""):
    return f"{method} {target} HTTP/1.1\r\nHost: t\r\n{extra}Connection: close\r\n\r\n".encode()


def fixed_requests():
    form = "phone=020+7946+0018&country=GB"
    chunked = "7\r\nphone=2\r\n9\r\n015550123\r\n0\r\n\r\n"
    keep = "GET /parse?phone=2015550123&country=US HTTP/1.1\r\nHost: t\r\n\r\n"
    return [
        get("/"), get("/", "HEAD"), get("/x/../parse?phone=1"), get("//a"), get("/parse/"),
        get("/parse"), get("/parse?phone="), get("/parse?phone=abc"), get("/parse?phone=%zz"),
        get("/parse?phone=2015550123&country=us"), get("/parse?phone=2015550123&country=USA"),
        get("/parse?phone=%2B1%20201%20555%200123%20ext.%2012"), get("/parse?phone=tel:+1-201-555-0123"),
        get("/parse?phone=" + "9" * 300), get("/parse?phone=%E2%80%8B%2B44"),
        get("/parse?phone=+44+20+7946+0018", "HEAD"),
        (f"POST /parse HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         f"Content-Length: {len(form)}\r\nConnection: close\r\n\r\n{form}").encode(),
        (f"POST /parse?country=US HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded"
         f"\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n{chunked}").encode(),
        (f"POST /parse HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         f"Expect: 100-continue\r\nContent-Length: {len(form)}\r\nConnection: close\r\n\r\n{form}").encode(),
        get("/parse?phone=1", extra="Expect: something\r\n"),
        b"OPTIONS * HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
        b"GET * HTTP/1.1\r\nHost: t\r\n\r\n",
        b"GET /parse?phone=2015550123&country=US HTTP/1.0\r\n\r\n",
        b"GET /parse?phone=2015550123&country=US HTTP/1.0\r\nConnection: keep-alive\r\n\r\n" + get("/"),
        (keep * 5 + keep.replace("\r\n\r\n", "\r\nConnection: close\r\n\r\n")).encode(),
        b"GET / HTTP/3.0\r\nHost: t\r\n\r\n", b"GET / HTTP/1.1\r\n\r\n",
        b"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", b"GET / HTTP/1.1\r\nHost: t\r\n folded\r\n\r\n",
        b"GET / HTTP/1.1\nHost: t\nConnection: close\n\n", b"GET  / HTTP/1.1\r\nHost: t\r\n\r\n",
        b"GET / HTTP/1.1\r\nHost: t\r\nX: 1\r\n\r\nX: 2\r\n\r\n", b"GET / HTTP/1.1\r\nHost: t\r\nx\nx\n\r\n",
        b"GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
        b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", b"\r\n\r\n", b"GET / HTTP/1.1\r\nHost: t",
        b"GET / HTTP/1.1\r\nHost: t\r\n" + b"X: " + b"v" * 1100000 + b"\r\n\r\n",
        b"GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\nX-Large: " + b"v" * 300000 + b"\r\n\r\n",
        b"GET /parse?phone=1 HTTP/1.1\r\nHost: x\r\n" + b"x\n" * 500000 + b"\r\n",
    ]


def main():
    data_dir = sys.argv[1]
    requests = fixed_requests()
    for region, code, number in examples(data_dir):
        requests.append(get(f"/parse?phone={number}&country={region}"))
        requests.append(get("/parse?phone=" + urllib.parse.quote(f"+{code} {number}")))
    out = sys.stdout.buffer
    for raw in requests:
        head = raw[:80].replace(b"\r", b"\\r").replace(b"\n", b"\\n")
        out.write(b"=== " + head + b"\n" + exchange(raw) + b"\n")
    print(f"{len(requests)} requests", file=sys.stderr)


if __name__ == "__main__":
    main()
