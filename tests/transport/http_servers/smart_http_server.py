#!/usr/bin/python3
"""A small Git smart HTTP server for transport tests, on 127.0.0.1 only.

It serves one repository through `git upload-pack` / `git receive-pack`
in stateless RPC mode and can misbehave on purpose (--mode). Every request
is appended to --log as one line: METHOD PATH?QUERY, then the selected
headers (User-Agent, Accept, Content-Type, Authorization present or not).
The chosen port is printed on standard output once the server listens.

Modes:
  git           behave
  redirect      serve the advertisement, answer every POST with 302
  moved         a moved repository: a request for /hopN/REST is answered
                with 301 to /hop(N-1)/REST (a relative location), and
                /hop1/REST with 301 to --redirect-to followed by /REST
  content-type  answer the advertisement with Content-Type text/plain
  capital-type  the advertisement's content type with a capital first letter
  charset-type  the right content type followed by "; charset=utf-8"
  truncate      the upload-pack POST answer stops halfway (Content-Length
                promises all of it) and the connection closes
  stall         never answer (until --stall-seconds have passed)
  stall-body    send the advertisement's headers and first bytes, then stall
  slow          wait --stall-seconds, then behave
  trickle       the upload-pack POST answer goes out in 25 pieces spread over
                --stall-seconds (a slow link that keeps moving)
  endless-ads   the upload-pack advertisement never ends: reference lines
                until the client hangs up (or --stall-seconds have passed)
  endless-acks  the upload-pack POST answer acknowledges commits for ever
                and never reaches its pack
  endless-progress  the upload-pack POST answer sends NAK, then progress
                messages on side band 2 for ever
  endless-headers  every answer sends header lines for ever
  long-pkt      the advertisement starts with a packet of 65535 bytes,
                longer than git allows
  no-shallow    the advertisement leaves out the "shallow" capability
  huge-pack     the upload-pack POST answer starts a pack whose header
                claims 4294967295 objects, then sends zeros for ever
  bearer        answer 401 with only a Bearer challenge
  no-challenge  answer 401 without WWW-Authenticate
  post-401      require --user on the GET; answer every POST with 401

--user U:P requires HTTP Basic authentication with these credentials
(challenge: Basic realm="git").
--tls CERT KEY serves HTTPS with this certificate chain and key.
"""

import argparse
import base64
import http.server
import os
import socketserver
import subprocess
import sys
import time


def pkt(line):
    data = line.encode()
    return b"%04x" % (len(data) + 4) + data


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "smart-http-test"

    def log_message(self, fmt, *args):  # keep stderr quiet
        pass

    def record(self):
        auth = self.headers.get("Authorization")
        line = "%s %s ua=%s accept=%s ctype=%s auth=%s\n" % (
            self.command,
            self.path,
            self.headers.get("User-Agent"),
            self.headers.get("Accept"),
            self.headers.get("Content-Type"),
            "basic" if auth and auth.startswith("Basic ") else "none",
        )
        with open(self.server.opts.log, "a") as f:
            f.write(line)

    def send(self, status, body=b"", ctype=None, headers=()):
        self.send_response(status)
        if ctype:
            self.send_header("Content-Type", ctype)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def authorized(self):
        expected = self.server.opts.user
        if not expected:
            return True
        header = self.headers.get("Authorization", "")
        if not header.startswith("Basic "):
            return False
        try:
            return base64.b64decode(header[6:]).decode() == expected
        except Exception:
            return False

    def stall(self):
        deadline = time.monotonic() + self.server.opts.stall_seconds
        while time.monotonic() < deadline:
            time.sleep(0.05)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length)

    def handle_request(self):
        opts = self.server.opts
        mode = opts.mode
        self.record()
        body = self.read_body() if self.command == "POST" else b""
        if mode == "stall":
            self.stall()
            self.close_connection = True
            return
        if mode == "slow":
            self.stall()
        if mode == "redirect" and self.command == "POST":
            self.send(302, headers=[("Location", "http://127.0.0.1:1/elsewhere")])
            return
        if mode == "moved":
            if not self.authorized():
                self.send(401, headers=[("WWW-Authenticate", 'Basic realm="git"')])
                return
            parts = self.path.split("/", 2)
            if len(parts) < 3 or not parts[1].startswith("hop"):
                self.send(404)
                return
            hops = int(parts[1][3:])
            if hops > 1:
                location = "/hop%d/%s" % (hops - 1, parts[2])
            else:
                location = opts.redirect_to + "/" + parts[2]
            self.send(301, headers=[("Location", location)])
            return
        if mode == "endless-headers":
            self.endless("", lambda i: None, headers_only=True)
            return
        if mode == "bearer":
            self.send(401, headers=[("WWW-Authenticate", 'Bearer realm="git"')])
            return
        if mode == "no-challenge":
            self.send(401)
            return
        if mode == "post-401" and self.command == "POST":
            self.send(401, headers=[("WWW-Authenticate", 'Basic realm="git"')])
            return
        if not self.authorized():
            self.send(401, headers=[("WWW-Authenticate", 'Basic realm="git"')])
            return

        path, _, query = self.path.partition("?")
        repo = opts.repo
        if self.command == "GET" and path.endswith("/info/refs"):
            service = query.partition("service=")[2]
            if service not in ("git-upload-pack", "git-receive-pack"):
                self.send(403)
                return
            refs = subprocess.run(
                ["git", service[4:], "--stateless-rpc", "--advertise-refs", repo],
                capture_output=True, check=True).stdout
            if mode == "no-shallow":
                first_len = int(refs[:4], 16)
                first = refs[4:first_len].replace(b" shallow ", b" ")
                refs = b"%04x" % (len(first) + 4) + first + refs[first_len:]
            if mode == "long-pkt":
                refs = b"ffff" + b"0" * 65531 + refs
            data = pkt("# service=%s\n" % service) + b"0000" + refs
            ctype = "application/x-%s-advertisement" % service
            if mode == "content-type":
                ctype = "text/plain"
            elif mode == "capital-type":
                ctype = "Application/x-%s-advertisement" % service
            elif mode == "charset-type":
                ctype += "; charset=utf-8"
            if mode == "endless-ads" and service == "git-upload-pack":
                self.endless_advertisement(ctype, refs)
                return
            if mode == "stall-body":
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[:8])
                self.wfile.flush()
                self.stall()
                self.close_connection = True
                return
            self.send(200, data, ctype)
            return
        if self.command == "POST" and path.rsplit("/", 1)[-1] in ("git-upload-pack", "git-receive-pack"):
            service = path.rsplit("/", 1)[-1]
            out = subprocess.run(["git", service[4:], "--stateless-rpc", repo], input=body,
                                 capture_output=True, check=True).stdout
            ctype = "application/x-%s-result" % service
            if mode == "endless-acks" and service == "git-upload-pack":
                oid = subprocess.run(["git", "-C", repo, "rev-parse", "HEAD"], capture_output=True,
                                     check=True).stdout.decode().strip()
                self.endless(ctype, lambda i: pkt("ACK %s common\n" % oid))
                return
            if mode == "huge-pack" and service == "git-upload-pack":
                header = b"PACK\x00\x00\x00\x02\xff\xff\xff\xff"
                self.endless(ctype, lambda i: pkt("\x01" + "\x00" * 1000),
                             first=pkt("NAK\n") + b"%04x" % (len(header) + 5) + b"\x01" + header)
                return
            if mode == "endless-progress" and service == "git-upload-pack":
                self.endless(ctype, lambda i: pkt("\x02Counting objects: %d\r" % i),
                             first=pkt("NAK\n"))
                return
            if mode == "trickle" and service == "git-upload-pack":
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(out)))
                self.end_headers()
                pieces = 25
                step = max(1, (len(out) + pieces - 1) // pieces)
                for at in range(0, len(out), step):
                    self.wfile.write(out[at:at + step])
                    self.wfile.flush()
                    time.sleep(opts.stall_seconds / pieces)
                return
            if mode == "truncate" and service == "git-upload-pack" and len(out) > 64:
                self.send_response(200)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(out)))
                self.end_headers()
                self.wfile.write(out[: len(out) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            self.send(200, out, ctype)
            return
        self.send(404)

    def endless(self, ctype, line, first=b"", headers_only=False):
        """An answer whose body (or, with headers_only, whose header block)
        never ends, until the client hangs up or --stall-seconds pass."""
        self.close_connection = True
        deadline = time.monotonic() + self.server.opts.stall_seconds
        try:
            self.send_response(200)
            if headers_only:
                self.flush_headers()
                i = 0
                while time.monotonic() < deadline:
                    self.wfile.write(b"".join(b"X-Filler-%d: %s\r\n" % (i + k, b"x" * 64)
                                              for k in range(1000)))
                    i += 1000
                return
            self.send_header("Content-Type", ctype)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(first)
            i = 0
            while time.monotonic() < deadline:
                self.wfile.write(b"".join(line(i + k) for k in range(1000)))
                i += 1000
        except (BrokenPipeError, ConnectionResetError):
            pass

    def endless_advertisement(self, ctype, refs):
        """The real first reference line (with capabilities), then more lines
        for ever: the body ends when the connection does."""
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Connection", "close")
        self.end_headers()
        first_len = int(refs[:4], 16)
        oid = refs[4:44].decode()
        block = b"".join(pkt("%s refs/heads/endless-%06d\n" % (oid, i)) for i in range(20000))
        self.close_connection = True
        deadline = time.monotonic() + self.server.opts.stall_seconds
        try:
            self.wfile.write(pkt("# service=git-upload-pack\n") + b"0000" + refs[:first_len])
            while time.monotonic() < deadline:
                self.wfile.write(block)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients hanging up on purpose are part of the tests


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", default="git")
    parser.add_argument("--repo", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--user")
    parser.add_argument("--stall-seconds", type=float, default=20.0)
    parser.add_argument("--redirect-to", default="")
    parser.add_argument("--tls", nargs=2)
    opts = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.opts = opts
    if opts.tls:
        import ssl

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(opts.tls[0], opts.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
