#!/usr/bin/env python3
"""Loopback HTTP(S) server for the download tests: serves fixed answers on 127.0.0.1 only.

Usage: loopback_server.py PORT_FILE [CERT KEY]
Writes the port it listens on to PORT_FILE and serves until its standard input closes (the test's end).
"""
import http.server
import os
import socketserver
import ssl
import sys
import threading
import time

SJIS_TEXT = "テキスト".encode("shift_jis")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, length=True, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.startswith("http://"):
            # Asked as a proxy: answer for the whole URL, which is never fetched.
            self.send_body(200, ("proxied:" + self.path).encode())
            return
        path = self.path.split("?")[0]
        if path in ("/file.txt", "/", "/data/file.bin", "/a..b.txt"):
            self.send_body(200, b"hello download")
        elif path == "/query":
            self.send_body(200, ("query:" + self.path).encode())
        elif path == "/missing.txt":
            self.send_body(404, b"not here")
        elif path == "/nolength.txt":
            self.send_body(200, b"x" * 3000, length=False)
        elif path == "/overlong.txt":
            # Announces 10 bytes and sends far more.
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"0123456789" + b"y" * 50000)
            self.close_connection = True
        elif path == "/slow.bin":
            # A large body that trickles, so a test can cancel in the middle.
            self.send_response(200)
            self.send_header("Content-Length", "10000000")
            self.end_headers()
            try:
                for _ in range(2000):
                    self.wfile.write(b"z" * 1000)
                    self.wfile.flush()
                    time.sleep(0.05)
            except OSError:
                pass
            self.close_connection = True
        elif path == "/sjis.txt":
            self.send_body(200, SJIS_TEXT + b"\x00after zero", content_type="text/plain")
        elif path == "/agent":
            self.send_body(200, self.headers.get("User-Agent", "").encode())
        else:
            self.send_body(404, b"unknown")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        answer = ("type=" + self.headers.get("Content-Type", "") + "\n").encode() + body
        self.send_body(200, answer)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    port_file = sys.argv[1]
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) >= 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".part", port_file)
    sys.stdin.read()  # returns when the test closes the pipe or ends
    os._exit(0)


if __name__ == "__main__":
    main()
