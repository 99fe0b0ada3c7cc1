#!/usr/bin/env python3
"""A loopback HTTP(S) server for the URL tests. Binds 127.0.0.1 on a free
port and writes the port number to --port-file once it accepts clients.

  /picture            the file given by --picture, as image/png
  /missing            404 with an HTML page
  /redirect/N         a chain of N redirects in all, ending at /picture
  /to-file            a redirect to file://<the picture>
  /never              accepts the request and never answers
  /endless            200, then an endless body

As a proxy it serves the same paths for any host: "GET http://any/picture".
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--picture", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    with open(args.picture, "rb") as f:
        picture = f.read()
    picture_path = os.path.abspath(args.picture)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            sys.stderr.write("%s %s\n" % (self.command, self.path))

        def send_body(self, status, ctype, body):
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def redirect(self, location):
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_GET(self):
            p = self.path
            if p.startswith("http://"):
                p = "/" + p.split("/", 3)[3]
            if p == "/picture":
                self.send_body(200, "image/png", picture)
            elif p == "/missing":
                self.send_body(404, "text/html", b"<html><body><h1>Not Found</h1></body></html>\n")
            elif p.startswith("/redirect/"):
                n = int(p.rsplit("/", 1)[1])
                self.redirect("/picture" if n <= 1 else "/redirect/%d" % (n - 1))
            elif p == "/to-file":
                self.redirect("file://" + picture_path)
            elif p == "/never":
                time.sleep(3600)
            elif p == "/endless":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.end_headers()
                block = b"\0" * 65536
                try:
                    while True:
                        self.wfile.write(block)
                except (BrokenPipeError, ConnectionResetError):
                    pass
            else:
                self.send_body(404, "text/plain", b"no such path\n")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
