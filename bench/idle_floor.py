#!/usr/bin/env python3
"""The idle floor of a turning spinner on this machine: bench/idle_floor.cpp
does one 40 ms poll and one 17-byte loopback TCP send a frame and nothing
else, and prints its own CPU per frame. Usage: bench/idle_floor.py [seconds]"""
import os
import socket
import subprocess
import sys
import tempfile
import threading

here = os.path.dirname(os.path.abspath(__file__))
seconds = sys.argv[1] if len(sys.argv) > 1 else "12"
with tempfile.TemporaryDirectory() as work:
    exe = os.path.join(work, "idle_floor")
    subprocess.run(["g++", "-O2", "-o", exe, os.path.join(here, "idle_floor.cpp")], check=True)
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)

    def drain():
        conn, _ = srv.accept()
        while conn.recv(65536):
            pass

    threading.Thread(target=drain, daemon=True).start()
    out = subprocess.run([exe, str(srv.getsockname()[1]), seconds], capture_output=True, text=True)
    print(out.stdout.strip() or out.stderr.strip())
