#!/usr/bin/python3
"""A TDS-aware relay between a client and a server on 127.0.0.1 that plays one network fault.

It passes whole TDS messages (the packets up to the one whose status has the end-of-message
bit) from each side to the other, and counts them: one count over every connection of the run
and both directions, in the order the relay finished reading them. At the k-th message it can
play one fault instead of passing it on:

- cut: that message is dropped and the connection is closed on both sides, as when a link or
  a server goes away. A request cut so never reached the server; an answer cut so was worked
  out by the server, which may have kept its work, and never reached the client.
- stall: that message and everything after it on that connection are held, the sockets staying
  open, as a server (or a link) that stopped answering.
- delay: that message is held for a while, then passed on; the connection goes on.
- signal: a function of the test is called (one that signals the client, say), then the
  message is passed on.

With no fault it only counts, which gives the run's number of messages, so that a test can
play a fault at every one of them. A message is counted when it is complete, so the numbers
are the same for a run that repeats the same requests over the same connections; with several
connections at once, the order between them may vary from run to run.

It reads TDS packet headers only: the stand-in without a certificate, where nothing is
encrypted. Used as a module (FaultRelay) by the tests, or on its own:

  fault_relay.py --target PORT --port-file FILE [--fault cut|stall|delay --at K]
                 [--direction both|to-server|to-client] [--delay SECONDS] [--count-file FILE]

which runs until SIGTERM or SIGINT and then writes the number of messages to --count-file.
"""

import argparse
import signal
import socket
import struct
import threading
import time

HEADER = 8
END_OF_MESSAGE = 0x01
TO_SERVER, TO_CLIENT = "to-server", "to-client"


def read_exactly(sock, size):
    """size bytes from the socket, or None when it closed first."""
    data = bytearray()
    while len(data) < size:
        try:
            chunk = sock.recv(size - len(data))
        except OSError:
            return None
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def read_message(sock):
    """The next whole TDS message (its packets, headers and all), or None at the end."""
    message = bytearray()
    while True:
        header = read_exactly(sock, HEADER)
        if header is None:
            return None
        length = struct.unpack(">H", header[2:4])[0]
        if length < HEADER:
            return None  # not TDS: the relay cannot follow it
        body = read_exactly(sock, length - HEADER)
        if body is None:
            return None
        message += header + body
        if header[1] & END_OF_MESSAGE:
            return bytes(message)


class Fault:
    """What to do at which message: kind is "cut", "stall", "delay" or "signal" (the message
    is passed on once action, a function, has been called: a signal to the client, say); at
    counts from 1."""

    def __init__(self, kind, at, direction="both", delay=1.0, action=None, name=None):
        if kind not in ("cut", "stall", "delay", "signal"):
            raise ValueError(f"unknown fault {kind}")
        self.kind, self.at, self.direction, self.delay = kind, at, direction, delay
        self.action, self.name = action, name or kind

    def __repr__(self):
        return f"{self.name} at message {self.at} ({self.direction})"


class _Connection:
    def __init__(self, client, server):
        self.client, self.server = client, server
        self.stalled = False
        self.closed = False
        self.lock = threading.Lock()

    def close(self):
        with self.lock:
            if self.closed:
                return
            self.closed = True
        for s in (self.client, self.server):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()


class FaultRelay:
    """The relay on a free loopback port to target_port. arm() sets the fault of the next run
    and starts counting anew; messages() is the count so far; fired is the message a fault was
    played at (None while none was)."""

    def __init__(self, target_port):
        self.target_port = target_port
        self._lock = threading.Lock()
        self._fault = None
        self._count = 0
        self._by_direction = {TO_SERVER: 0, TO_CLIENT: 0}
        self.fired = None
        self._connections = []
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(16)
        self.port = self._listener.getsockname()[1]
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def address(self):
        return f"127.0.0.1,{self.port}"

    def arm(self, fault=None, keep_connections=False):
        """Closes what the last run left open (a stalled connection), then counts anew. With
        keep_connections, the connections open stay as they are (a client that keeps its
        connection from one run to the next) and only the counting starts anew."""
        with self._lock:
            if keep_connections:
                connections = []
            else:
                connections, self._connections = self._connections, []
            self._fault, self._count, self.fired = fault, 0, None
            self._by_direction = {TO_SERVER: 0, TO_CLIENT: 0}
        for c in connections:
            c.close()

    def release(self):
        """The fault is over, the count goes on: the stalled connections are closed on both
        sides (as a server ends the session of a client that went away, rolling back what it
        held open), the others stay."""
        with self._lock:
            self._fault = None
            stalled = [c for c in self._connections if c.stalled]
            self._connections = [c for c in self._connections if not c.stalled]
        for c in stalled:
            c.close()

    def messages(self, direction=None):
        with self._lock:
            return self._count if direction is None else self._by_direction[direction]

    def close(self):
        self.arm(None)
        self._listener.close()

    def _accept(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(("127.0.0.1", self.target_port))
            except OSError:
                client.close()
                continue
            connection = _Connection(client, server)
            with self._lock:
                self._connections.append(connection)
            for source, sink, direction in ((client, server, TO_SERVER),
                                            (server, client, TO_CLIENT)):
                threading.Thread(target=self._pump, daemon=True,
                                 args=(connection, source, sink, direction)).start()

    def _fault_for(self, direction):
        """Counts a message; the fault to play at it, if any."""
        with self._lock:
            self._count += 1
            self._by_direction[direction] += 1
            f = self._fault
            if f is None or self.fired is not None:
                return None
            number = self._count if f.direction == "both" else self._by_direction[direction]
            if number != f.at or f.direction not in ("both", direction):
                return None
            self.fired = number
            return f

    def _pump(self, connection, source, sink, direction):
        while True:
            message = read_message(source)
            if message is None or connection.stalled:
                break
            fault = self._fault_for(direction)
            if fault is not None and fault.kind == "cut":
                break
            if fault is not None and fault.kind == "stall":
                connection.stalled = True
                return  # the sockets stay open until the next arm() or close()
            if fault is not None and fault.kind == "delay":
                time.sleep(fault.delay)
            if fault is not None and fault.kind == "signal":
                fault.action()
            try:
                sink.sendall(message)
            except OSError:
                break
        if not connection.stalled:
            connection.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--fault", choices=("cut", "stall", "delay"))
    parser.add_argument("--at", type=int, default=0)
    parser.add_argument("--direction", choices=("both", TO_SERVER, TO_CLIENT), default="both")
    parser.add_argument("--delay", type=float, default=1.0)
    parser.add_argument("--count-file")
    a = parser.parse_args()
    relay = FaultRelay(a.target)
    relay.arm(Fault(a.fault, a.at, a.direction, a.delay) if a.fault else None)
    stop = threading.Event()
    for s in (signal.SIGTERM, signal.SIGINT):
        signal.signal(s, lambda *_: stop.set())
    with open(a.port_file, "w", encoding="ascii") as f:
        f.write(str(relay.port))
    while not stop.wait(0.2):
        pass
    if a.count_file:
        with open(a.count_file, "w", encoding="ascii") as f:
            f.write(f"{relay.messages()}\n")
    relay.close()


if __name__ == "__main__":
    main()
