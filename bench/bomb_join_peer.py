#!/usr/bin/env python3
"""bomb_join_peer.py CERT KEY [BYTES]: a TLS peer on 127.0.0.1 for `ravlo enrol` that
answers every join with 1 GiB of zeros (or BYTES) as a ~1 MB gzip body, and prints
"listening on PORT" once it accepts connections.

It lists one group, "Brenlo students" (id g1); its search finds, for any
term, one user whose e-mail is the term; a user's record is its id alone;
and every PUT to /admin/groups/g1/users/ID is answered 200 with the bomb.
One thread per connection, HTTP/1.1 with keep-alive, so that --jobs 256
gets 256 connections at once.
"""
import hashlib
import http.server
import json
import ssl
import sys
import urllib.parse
import zlib


def gzip_of_zeros(size):
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = b"0" * (1 << 20)
    out = [z.compress(zeros) for _ in range(size >> 20)]
    out.append(z.compress(zeros[: size & ((1 << 20) - 1)]))
    out.append(z.flush())
    return b"".join(out)


BOMB = gzip_of_zeros(int(sys.argv[3]) if len(sys.argv) > 3 else 1 << 30)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, body, gzip=False):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        if gzip:
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            self.close_connection = True  # the client gave up, as it should

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/admin/groups/":
            self.send(b'{"groups":[{"name":"Brenlo students","id":"g1"}]}')
        elif url.path == "/admin/users":
            term = urllib.parse.parse_qs(url.query).get("term", [""])[0]
            uid = "u" + hashlib.sha1(term.encode()).hexdigest()[:12]
            self.send(json.dumps({"users": [{"id": uid, "email": term}]}).encode())
        elif url.path.startswith("/admin/users/"):
            self.send(json.dumps({"id": url.path.rsplit("/", 1)[1]}).encode())
        else:
            self.send_error(404)

    def do_PUT(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path.startswith("/admin/groups/g1/users/"):
            self.send(BOMB, gzip=True)
        else:
            self.send_error(404)


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = 1024
    daemon_threads = True


def main():
    cert, key = sys.argv[1:3]
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("listening on %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
