#!/usr/bin/python3
"""nghttpx-front.py PORTFILE NGHTTPX-ARGS...: runs nghttpx with its frontend on
a loopback port picked by the kernel. nghttpx refuses port 0, so the socket is
bound and listening here and handed over the way nghttpx hands sockets to its
successor on a reload; there is no window in which another process could take
the port. The port is written to PORTFILE."""
import os
import socket
import sys

listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(128)
listener.set_inheritable(True)
port = listener.getsockname()[1]
with open(sys.argv[1], "w", encoding="ascii") as f:
    f.write(f"{port}\n")
os.environ["NGHTTPX_ACCEPT_1"] = f"tcp,{listener.fileno()}"
os.execvp("nghttpx", ["nghttpx", "--conf=/dev/null", f"--frontend=127.0.0.1,{port}"] + sys.argv[2:])
