"""A telnet client as small as the door host needs: it reads the host's
two offers and agrees to character mode."""

import socket
import time

from .program import WAIT

IAC, DONT, DO, WONT, WILL = 255, 254, 253, 252, 251
ECHO, SGA = 1, 3


def connect(port, answer=True, receive_buffer=None, nagle=False):
    """Connects to the door host, reads its two offers and agrees to both
    (answer=False leaves them unanswered). receive_buffer, when given, is
    the caller's socket receive buffer in bytes: a small one makes a caller
    who stops reading stall the door soon. nagle=True leaves the socket's
    default, Nagle's rule, as some telnet clients do: a small write waits
    until the one before it is acknowledged."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if receive_buffer:
        # Before connecting, so the window offered is as small from the start.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    sock.settimeout(WAIT)
    sock.connect(("127.0.0.1", port))
    if not nagle:
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    offers = bytes([IAC, WILL, ECHO, IAC, WILL, SGA])
    got = b""
    deadline = time.monotonic() + WAIT
    while len(got) < len(offers) and time.monotonic() < deadline:
        part = sock.recv(len(offers) - len(got))
        if not part:
            break
        got += part
    assert got == offers, "door host's telnet offers: %r" % got
    if answer:
        sock.sendall(bytes([IAC, DO, ECHO, IAC, DO, SGA]))
    sock.settimeout(None)
    return sock
