#!/usr/bin/env python3
"""The idle floor of a turning spinner on this machine. bench/idle_floor.cpp
does what the door does a frame and nothing else: one 40 ms wake-up and one
17-byte send on a TCP_NODELAY loopback socket it accepted, with a second
thread asleep on the socket's input. The caller here reads as
bench/idle_cpu.py's does (every 200 ms), so the two figures compare.
Usage: bench/idle_floor.py [seconds] [nagle]"""
import os
import socket
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
seconds = sys.argv[1] if len(sys.argv) > 1 else "12"
with tempfile.TemporaryDirectory() as work:
    exe = os.path.join(work, "idle_floor")
    subprocess.run(["g++", "-O2", "-pthread", "-o", exe, os.path.join(here, "idle_floor.cpp")], check=True)
    floor = subprocess.Popen([exe, seconds] + sys.argv[2:3], stdout=subprocess.PIPE, text=True)
    caller = socket.create_connection(("127.0.0.1", int(floor.stdout.readline())))
    caller.setblocking(False)
    while floor.poll() is None:
        time.sleep(0.2)
        try:
            while caller.recv(65536):
                pass
        except BlockingIOError:
            pass
    print(floor.stdout.read().strip())
