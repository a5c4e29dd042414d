#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Run under tests/with-display.sh: a client still connecting when the
display's last other client leaves is served.

An X server that resets when its last client leaves drops every
connection it has accepted but not yet set up.  A walk's start has such
last clients, each gone in a moment (the accessibility library looking
for its bus, the bus launcher leaving its address on the root window),
and the installer connecting just then lost its display.  Here the one
client is set up, the other accepted and not yet set up, and the first
leaves; the second must then be served.  Exits 0 when it is, 1 with the
reason when not.
"""

import os
import socket
import struct
import sys
import time

# /proc/net/unix: a listening socket's flags, a connected one's state.
LISTENING = 0x10000
CONNECTED = "03"


def unix_sockets():
    """inode -> (flags, state, path) of every Unix socket."""
    sockets = {}
    with open("/proc/net/unix") as f:
        next(f)
        for line in f:
            fields = line.split()
            path = fields[7] if len(fields) > 7 else ""
            sockets[fields[6]] = (int(fields[3], 16), fields[5], path)
    return sockets


def socket_inodes(pid):
    inodes = set()
    fd_dir = "/proc/%d/fd" % pid
    try:
        fds = os.listdir(fd_dir)
    except OSError:
        return inodes
    for fd in fds:
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    return inodes


def display_number():
    return int(os.environ["DISPLAY"].lstrip(":").split(".")[0])


def server_pid():
    """The process that listens on this display's sockets."""
    name = "/tmp/.X11-unix/X%d" % display_number()
    listening = {inode for inode, (flags, _, path) in unix_sockets().items()
                 if flags & LISTENING and path in (name, "@" + name)}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and socket_inodes(int(entry)) & listening:
            return int(entry)
    sys.exit("no process listens on display %s" % os.environ["DISPLAY"])


def clients_of(server):
    """How many connections the server holds: its connected sockets."""
    sockets = unix_sockets()
    return sum(1 for inode in socket_inodes(server)
               if sockets.get(inode, (0, "", ""))[1] == CONNECTED)


def wait_clients(server, until):
    while not until(clients_of(server)):
        time.sleep(0.01)


def connect():
    """A connection to the display that has not yet asked to be set up:
    the X11 library makes the same before it sends its first bytes."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect("\0/tmp/.X11-unix/X%d" % display_number())
    return s


def read_exactly(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def set_up(s):
    """Asks to be set up, with no authorization, least significant byte
    first; the server's answer: True once set up, None when it dropped
    the connection instead."""
    try:
        s.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
        head = read_exactly(s, 8)
        if head is None:
            return None
        if head[0] != 1:
            sys.exit("the display refused to set up a client (answer %d)" % head[0])
        (length,) = struct.unpack_from("<H", head, 6)
        return read_exactly(s, 4 * length) is not None or None
    except ConnectionError:
        return None


def main():
    server = server_pid()
    if clients_of(server) != 0:
        sys.exit("the display has clients already: its last one cannot be made to leave")
    first = connect()
    if not set_up(first):
        sys.exit("the display dropped its only client")
    second = connect()
    wait_clients(server, lambda n: n == 2)
    first.close()
    wait_clients(server, lambda n: n < 2)
    if not set_up(second):
        sys.exit("the display dropped a client that was connecting as the last other left")
    return 0


if __name__ == "__main__":
    sys.exit(main())
