#!/usr/bin/env python3
"""hostile_body_peer.py CERT KEY MODE: a TLS peer on 127.0.0.1 that answers
every request with a body past the client's 256 MiB cap, and prints
"listening on PORT" once it accepts connections.

MODE: endless   a chunked body that never ends
      gzip-bomb 1 GiB of zeros as a ~1 MB gzip body
      plain     256 MiB + 1 bytes with their Content-Length
"""
import socket
import ssl
import sys
import zlib

CAP = 256 << 20
CHUNK = b" " * (1 << 20)


def gzip_of_zeros(size):
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    zeros = b"0" * (1 << 20)
    out = [z.compress(zeros) for _ in range(size >> 20)]
    out.append(z.flush())
    return b"".join(out)


def answer(conn, mode, bomb):
    if mode == "endless":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                     b"Transfer-Encoding: chunked\r\n\r\n")
        piece = b"%x\r\n" % len(CHUNK) + CHUNK + b"\r\n"
        while True:
            conn.sendall(piece)
    elif mode == "gzip-bomb":
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                     b"Content-Encoding: gzip\r\nContent-Length: %d\r\n\r\n"
                     % len(bomb) + bomb)
    else:
        left = CAP + 1
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                     b"Content-Length: %d\r\n\r\n" % left)
        while left > 0:
            n = min(left, len(CHUNK))
            conn.sendall(CHUNK[:n])
            left -= n


def main():
    cert, key, mode = sys.argv[1:4]
    bomb = gzip_of_zeros(1 << 30) if mode == "gzip-bomb" else b""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("listening on %d" % listener.getsockname()[1], flush=True)
    while True:
        raw, _ = listener.accept()
        try:
            with ctx.wrap_socket(raw, server_side=True) as conn:
                head = b""
                while b"\r\n\r\n" not in head:
                    data = conn.recv(65536)
                    if not data:
                        break
                    head += data
                if head:
                    answer(conn, mode, bomb)
        except (OSError, ssl.SSLError):
            pass  # the client gave up, as it should


if __name__ == "__main__":
    main()
