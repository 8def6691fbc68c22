#!/usr/bin/env python3
"""The local HTTP server of the tests: a plain port and a TLS port on
127.0.0.1, both chosen by the system (port 0).

    http_server.py start BUILD_DIR CERT KEY   serve in the background; the
        ports go to BUILD_DIR/http_server.port as "PLAIN TLS"
    http_server.py stop BUILD_DIR

Routes (GET, POST and any other method alike):
    /fixed                 a fixed text body
    /bytes/N               N bytes, byte i being i % 251
    /status/N              status N, no body
    /echo                  the method, the request headers and the body
    /headers               repeated and case-differing header names
    /stall/silent          reads the request and never answers
    /stall/body            headers and 100 of 1000 bytes, then silence
    /files/NAME            the file NAME of BUILD_DIR/http-files (a plain
                           name only), written there by the tests

Every stall ends after STALL_LIMIT seconds or when the client goes, and the
server ends by itself after LIFETIME seconds.
"""
import os
import select
import signal
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FIXED_BODY = b"Quillfire fixed body\n"
MAX_BYTES = 10_000_000
STALL_LIMIT = 20.0
FILES_DIR = None  # BUILD_DIR/http-files, set when serving
LIFETIME = 3600.0


def pattern(n):
    block = bytes(i % 251 for i in range(251))
    whole, rest = divmod(n, 251)
    return block * whole + block[:rest]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    # Waits without answering until the limit or until the client closes.
    def wait_silently(self):
        end = time.monotonic() + STALL_LIMIT
        while time.monotonic() < end:
            ready, _, _ = select.select([self.connection], [], [], 0.1)
            if ready:
                try:
                    if not self.connection.recv(1, socket.MSG_PEEK):
                        return
                except OSError:
                    return
                time.sleep(0.1)
        self.close_connection = True

    def route(self):
        body = self.body()
        path = self.path.split("?", 1)[0]
        if path == "/fixed":
            return self.reply(200, FIXED_BODY, [("Content-Type", "text/plain")])
        if path.startswith("/bytes/"):
            n = int(path[len("/bytes/"):])
            if 0 <= n <= MAX_BYTES:
                return self.reply(200, pattern(n), [("Content-Type", "application/octet-stream")])
            return self.reply(400)
        if path.startswith("/status/"):
            return self.reply(int(path[len("/status/"):]))
        if path == "/echo":
            lines = ["METHOD %s" % self.command]
            lines += ["%s: %s" % (k, v) for k, v in self.headers.items()]
            text = ("\n".join(lines) + "\n\n").encode("latin-1") + body
            return self.reply(200, text, [("Content-Type", "text/plain")])
        if path == "/headers":
            return self.reply(200, b"headers", [("X-Repeat", "first"), ("X-Repeat", "second"),
                                                ("X-Case", "upper"), ("x-case", "lower")])
        if path.startswith("/files/"):
            name = path[len("/files/"):]
            whole = os.path.join(FILES_DIR, name) if FILES_DIR else ""
            if name and "/" not in name and name not in (".", "..") and os.path.isfile(whole):
                with open(whole, "rb") as f:
                    return self.reply(200, f.read(), [("Content-Type", "application/octet-stream")])
            return self.reply(404, b"not found")
        if path == "/stall/silent":
            return self.wait_silently()
        if path == "/stall/body":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(pattern(100))
            self.wfile.flush()
            return self.wait_silently()
        return self.reply(404, b"not found")

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, ssl.SSLError, socket.timeout):
            self.close_connection = True

    def do_GET(self):
        self.route()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = do_GET

    def __getattr__(self, name):
        # Any other method (a custom verb) is routed the same way.
        if name.startswith("do_"):
            return self.route
        raise AttributeError(name)


class Server(ThreadingHTTPServer):
    daemon_threads = True


def serve(build_dir, cert, key):
    global FILES_DIR
    FILES_DIR = os.path.join(build_dir, "http-files")
    os.makedirs(FILES_DIR, exist_ok=True)
    plain = Server(("127.0.0.1", 0), Handler)
    secure = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    port_file = os.path.join(build_dir, "http_server.port")
    with open(port_file + ".new", "w") as f:
        f.write("%d %d\n" % (plain.server_address[1], secure.server_address[1]))
    os.replace(port_file + ".new", port_file)
    threading.Thread(target=secure.serve_forever, daemon=True).start()
    threading.Timer(LIFETIME, lambda: os.kill(os.getpid(), signal.SIGTERM)).start()
    plain.serve_forever()


def start(build_dir, cert, key):
    pid_file = os.path.join(build_dir, "http_server.pid")
    port_file = os.path.join(build_dir, "http_server.port")
    stop(build_dir)
    pid = os.fork()
    if pid == 0:
        os.setsid()
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        try:
            serve(build_dir, cert, key)
        finally:
            os._exit(0)
    with open(pid_file, "w") as f:
        f.write("%d\n" % pid)
    end = time.monotonic() + 20
    while time.monotonic() < end:
        if os.path.exists(port_file):
            print("HTTP server on ports", open(port_file).read().strip())
            return 0
        finished, _ = os.waitpid(pid, os.WNOHANG)
        if finished:
            break
        time.sleep(0.05)
    print("the HTTP server did not start", file=sys.stderr)
    return 1


def stop(build_dir):
    pid_file = os.path.join(build_dir, "http_server.pid")
    port_file = os.path.join(build_dir, "http_server.port")
    if os.path.exists(pid_file):
        try:
            os.kill(int(open(pid_file).read()), signal.SIGTERM)
        except (ValueError, ProcessLookupError, PermissionError):
            pass
        os.remove(pid_file)
    if os.path.exists(port_file):
        os.remove(port_file)
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "start":
        sys.exit(start(sys.argv[2], sys.argv[3], sys.argv[4]))
    if len(sys.argv) == 3 and sys.argv[1] == "stop":
        sys.exit(stop(sys.argv[2]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
