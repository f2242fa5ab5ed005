#!/usr/bin/python3
"""The fault relay and the marker tables for a test in another language, as one process it
talks to by lines: a program under test connects to the relay, and the test arms a fault,
reads the count of messages and reads the tables between its runs.

Usage: fault_bench.py --target PORT --password PASSWORD --database NAME [--database NAME ...]

It creates each database with its marker table T (see marker_tables.py), starts the relay
(fault_relay.py) to the server at PORT, prints "relay PORT" with the relay's own port, then
answers each command of a line on standard input with one line of JSON:

  reset                   no fault; every connection through the relay closed, the count at 0
  arm KIND AT [SECONDS]   the fault (cut, stall or delay, held SECONDS) at the AT-th message
                          from now on, counting anew; the connections open stay open
  arm none                no fault, counting anew; the connections open stay open
  release                 the fault is over: stalled connections closed, the count goes on
  count                   {"messages": N, "fired": K or null}
  clear                   every marker table emptied
  rows                    {"DATABASE": [marker, ...], ...}, each in the order inserted
  quit

A command it cannot carry out is answered {"error": TEXT}. It ends with standard input.
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fault_relay import Fault, FaultRelay  # noqa: E402
from marker_tables import MarkerTables  # noqa: E402


def answer(relay, tables, words):
    command = words[0]
    if command == "reset":
        relay.arm(None)
    elif command == "arm" and words[1] == "none":
        relay.arm(None, keep_connections=True)
    elif command == "arm":
        delay = float(words[3]) if len(words) > 3 else 1.0
        relay.arm(Fault(words[1], int(words[2]), delay=delay), keep_connections=True)
    elif command == "release":
        relay.release()
    elif command == "count":
        return {"messages": relay.messages(), "fired": relay.fired}
    elif command == "clear":
        tables.clear()
    elif command == "rows":
        return tables.rows()
    else:
        raise ValueError(f"unknown command {command}")
    return {}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--database", action="append", required=True)
    a = parser.parse_args()
    tables = MarkerTables(a.target, a.password, a.database)
    tables.create()
    relay = FaultRelay(a.target)
    print(f"relay {relay.port}", flush=True)
    try:
        for line in sys.stdin:
            words = line.split()
            if not words:
                continue
            if words[0] == "quit":
                break
            try:
                reply = answer(relay, tables, words)
            except Exception as e:  # the test reads it and fails saying why
                reply = {"error": f"{type(e).__name__}: {e}"}
            print(json.dumps(reply, ensure_ascii=False), flush=True)
    finally:
        relay.close()


if __name__ == "__main__":
    main()
