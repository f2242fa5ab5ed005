#!/usr/bin/python3
"""kuzbatch under a fault at every message of a run, through the fault relay: the network's
(cut, stall, delay) or a signal sent to kuzbatch as the message passes (sigint, sigterm,
sigkill; a killed run is resumed by its journal, so sigkill is played only with one).

Usage: kuzbatch_fault_enumeration.py KUZBATCH KUZSTANDIN [--sweep] [--case NAME ...]
                                     [--kind KIND ...] [--at K] [--shard I/N] [--verbose]

For each case of the table (a script and kuzbatch's options), the run is first made with no
fault, which gives its number of TDS messages N (counted over every connection of the run and
both directions, see fault_relay.py). Then for every k from 1 to N the run is made again with
the fault at its k-th message, then the resume it prints (the printed commands, which with a
journal are its --resume), with no fault, and the databases' own tables are read (with pytds,
straight from the server) against the promises of kuzbatch's outcome words:

- every target's script is kept exactly once, or the database was named "may have partly run"
  and the resume left that part alone: no marker row of the script is ever there twice;
- no "ok" without the script's rows kept;
- no database outside the targets touched;
- the journal parses, and what it logs as kept (an ended script, a kept batch) is there.

A lost answer is not a failure of kuzbatch: the server may have done the work (a batch, a
COMMIT) before the connection went; only what kuzbatch reports and repeats is judged.

The default matrix is the one CI runs (cut faults; stalls over the first database's work in
the cases of CI_STALLS, and at its last messages in those of CI_LAST_STALLS; the signals of
CI_SIGNALS over the first database's work);
--sweep runs every case with every kind of fault. Exit status 1 when any run breaks a promise; each such run is printed with its output.
"""

import argparse
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import standin_process  # noqa: E402
from fault_relay import Fault, FaultRelay  # noqa: E402
from marker_tables import MarkerTables  # noqa: E402

PASSWORD = "Relay.2026!"
TARGETS = ["RLY_T1", "RLY_T2", "RLY_T3"]
OUTSIDER = "RLY_X1"  # matches no target pattern; must never be touched

# Each script inserts one marker row per batch into T, so the rows say what ran and how often.
SCRIPTS = {
    "one batch": ("INSERT INTO T (v) VALUES ('one')\r\n", ["one"]),
    "three batches": ("INSERT INTO T (v) VALUES ('one')\r\nGO\r\n"
                      "INSERT INTO T (v) VALUES ('two')\r\nGO\r\n"
                      "INSERT INTO T (v) VALUES ('three')\r\n", ["one", "two", "three"]),
    "own transaction": ("BEGIN TRAN\r\nINSERT INTO T (v) VALUES ('one')\r\nGO\r\n"
                        "INSERT INTO T (v) VALUES ('two')\r\nCOMMIT\r\nGO\r\n"
                        "INSERT INTO T (v) VALUES ('three')\r\n", ["one", "two", "three"]),
}

# (name, script, options): the matrix CI runs.
CASES = [
    ("one batch", "one batch", ["--jobs", "1"]),
    ("batches", "three batches", ["--jobs", "1"]),
    ("batches, journal", "three batches", ["--jobs", "1", "--journal", "run.jsonl"]),
    ("batches, transaction", "three batches", ["--jobs", "1", "--transaction"]),
    ("own transaction", "own transaction", ["--jobs", "1", "--keep-going"]),
    ("jobs 4, keep going", "three batches", ["--jobs", "4", "--keep-going"]),
    ("jobs 4, journal, transaction", "own transaction",
     ["--jobs", "4", "--keep-going", "--journal", "run.jsonl", "--transaction"]),
]

# The rest of the sweep (scripts/fault-sweep.sh): every script with every set of options.
SWEEP_OPTIONS = [
    ["--jobs", "1"], ["--jobs", "1", "--keep-going"], ["--jobs", "1", "--journal", "run.jsonl"],
    ["--jobs", "1", "--transaction"], ["--jobs", "1", "--keep-going", "--transaction"],
    ["--jobs", "4", "--keep-going"], ["--jobs", "4", "--keep-going", "--journal", "run.jsonl"],
    ["--jobs", "4", "--keep-going", "--transaction", "--journal", "run.jsonl"],
    ["--jobs", "4"],
]

# Each kind with how long its message is held (a delay), and the --timeout that keeps a run
# short: a stalled run ends by --timeout, so a stall's is the shortest that still lets a
# database's work through.
KINDS = {"cut": 0.0, "stall": 0.0, "delay": 1.5, "sigint": 0.0, "sigterm": 0.0, "sigkill": 0.0}
TIMEOUTS = {"cut": 3, "stall": 1, "delay": 3, "sigint": 3, "sigterm": 3, "sigkill": 3}
# The signals sent to kuzbatch as a message passes (Ctrl+C, a scheduler's stop, a kill).
SIGNALS = {"sigint": signal.SIGINT, "sigterm": signal.SIGTERM, "sigkill": signal.SIGKILL}

# The cases CI also stalls, at every message up to the end of the first database's work: the
# later databases' statements are the same again (a stall costs --timeout and more, a cut
# almost nothing). The connect, the listing, the USE, each batch, the check of open
# transactions after it and its rollback are all in them.
CI_STALLS = ["batches"]
# And the cases CI stalls at the last messages of the first database's work only: with
# --transaction, the COMMIT and its answer (a commit whose answer never came may have been
# done, so it must never be reported as rolled back).
CI_LAST_STALLS = {"batches, transaction": 4}
# And the cases CI signals at every message of the first database's work: Ctrl+C, and a kill
# outright (a kill needs the journal to resume by).
CI_SIGNALS = {"batches, journal": ["sigint", "sigkill"]}


class Run:
    def __init__(self, status, out, err, seconds):
        self.status, self.out, self.err, self.seconds = status, out, err, seconds

    def text(self):
        return f"status {self.status} after {self.seconds:.1f} s\n{self.out}{self.err}"


def outcome(out, database):
    """The outcome word of a database's line in kuzbatch's output, or None."""
    for line in out.splitlines():
        if line.startswith(database + " "):
            return line[len(database):].split()[0]
    return None


def named_uncertain(out):
    """The databases the output names as "may have partly run", in a line or a list."""
    names = set()
    listing = False
    for line in out.splitlines():
        for db in TARGETS:
            mentioned = line.startswith(db + " ") or line.strip().startswith(db + ":") \
                or line.strip() == db
            if mentioned and ("may have partly run" in line or listing):
                names.add(db)
        if "may have partly run" in line.lower() and line.endswith(":"):
            listing = True
        elif not line.startswith("  "):
            listing = False
    return names


def resume_commands(out):
    commands, listing = [], False
    for line in out.splitlines():
        if line.startswith("Resume with: "):
            commands.append(line[len("Resume with: "):])
        elif line.startswith("Resume with"):
            listing = True
        elif listing and line.startswith("  "):
            commands.append(line[2:])
        else:
            listing = False
    return commands


class Enumeration:
    def __init__(self, kuzbatch, standin, folder, verbose):
        self.kuzbatch, self.folder, self.verbose = kuzbatch, folder, verbose
        data = os.path.join(folder, "data")
        subprocess.run([standin, "--create-sample", data], check=True, stdout=subprocess.DEVNULL)
        self.server, self.port = standin_process.start(
            standin, folder, ["--data", data, "--login", f"sa:{PASSWORD}"])
        self.tables = MarkerTables(self.port, PASSWORD, TARGETS + [OUTSIDER])
        self.tables.create()
        self.relay = FaultRelay(self.port)
        self.work = os.path.join(folder, "work")
        os.mkdir(self.work)
        self.failures = 0
        self.runs = 0
        self.running = None

    def close(self):
        self.relay.close()
        self.server.terminate()
        self.server.wait()

    def kuzbatch_run(self, args, shell=False):
        env = dict(os.environ, KUZ_PASSWORD=PASSWORD)
        start = time.monotonic()
        command = ["/bin/bash", "-c", args] if shell else args
        with subprocess.Popen(command, cwd=self.work, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True) as p:
            self.running = p
            try:
                out, err = p.communicate(timeout=60)
                status = p.returncode
                # A killed run ends without a word: its journal is what a resume goes by.
                if status == -signal.SIGKILL:
                    status = "killed"
                # Ended by SIGINT or SIGTERM's own action: before kuzbatch took the signals
                # over (while it connects), which is fine only while nothing was sent.
                elif status in (-signal.SIGINT, -signal.SIGTERM):
                    status = "signalled"
            except subprocess.TimeoutExpired:
                p.kill()
                out, err = p.communicate()
                status = "hung"
            finally:
                self.running = None
        self.runs += 1
        return Run(status, out, err, time.monotonic() - start)

    def signal_running(self, number):
        p = self.running
        if p is not None and p.poll() is None:
            p.send_signal(number)

    def command(self, script, options, timeout=3, pattern="RLY_T%"):
        return [self.kuzbatch, "--server", self.relay.address(), "--user", "sa",
                "--pattern", pattern, "--script", "script.sql", "--timeout", str(timeout),
                "--login-timeout", "2", *options]

    def reset(self, script):
        self.tables.clear()
        for name in os.listdir(self.work):
            os.remove(os.path.join(self.work, name))
        with open(os.path.join(self.work, "script.sql"), "w", encoding="utf-8") as f:
            f.write(SCRIPTS[script][0])

    def messages(self, script, options, targets=TARGETS):
        """The number of messages of the run without a fault (and a check that it works), over
        all targets or the first alone."""
        self.reset(script)
        self.relay.arm(None)
        pattern = "RLY_T%" if targets == TARGETS else targets[0]
        run = self.kuzbatch_run(self.command(script, options, pattern=pattern))
        expected = SCRIPTS[script][1]
        if run.status != 0 or any(rows != expected for db, rows in self.tables.rows().items()
                                  if db in targets):
            raise RuntimeError(f"the run without a fault fails:\n{run.text()}")
        return self.relay.messages()

    def journal_full(self, name, script, options, blocks):
        """One run whose journal cannot grow past blocks KiB (a full disk, as the journal sees
        it), then its resume; the problems found."""
        self.reset(script)
        self.relay.arm(None)
        limited = "trap '' XFSZ; ulimit -f %d; exec %s" % (
            blocks, shlex.join(self.command(script, options)))
        first = self.kuzbatch_run(limited, shell=True)
        after_first = self.tables.rows()
        problems = self.check_first(first, after_first, SCRIPTS[script], [])
        written = os.path.getsize(os.path.join(self.work, "run.jsonl")) \
            if os.path.exists(os.path.join(self.work, "run.jsonl")) else 0
        full = written >= blocks * 1024
        if full and first.status == 0:
            problems.append("the journal could not be written, and the run says all is well")
        if full and first.status not in (1, 2):
            problems.append(f"the journal could not be written: status {first.status}")
        if full and first.status == 1:
            for db in TARGETS:
                if outcome(first.out, db) is None:
                    problems.append(f"no line for {db}")
            if "journal" not in first.err:
                problems.append("no reason given for the stop")
        uncertain = named_uncertain(first.out)
        resumes = []
        for c in resume_commands(first.out) or ([] if first.status in (0, 1) else [
                shlex.join(self.command(script, options))]):
            r = self.kuzbatch_run(c, shell=True)
            resumes.append(r)
            uncertain |= named_uncertain(r.out)
        after_resume = self.tables.rows()
        problems += self.check_resumed(after_first, after_resume, SCRIPTS[script][1], uncertain)
        self.report(problems, f"{name}, journal full at {blocks} KiB", first, resumes,
                    after_first, after_resume)
        return problems

    def report(self, problems, what, first, resumes, after_first, after_resume):
        if problems:
            self.failures += 1
            print(f"FAIL {what}: " + "; ".join(problems))
            print("  " + first.text().replace("\n", "\n  "))
            for r in resumes:
                print("  resume: " + r.text().replace("\n", "\n  "))
            print(f"  rows after the run: {after_first}\n  rows after the resume: {after_resume}")
        elif self.verbose:
            print(f"ok   {what}: {first.status}, {len(resumes)} resumes")

    def fault(self, kind, at):
        """The relay's fault for a kind of the enumeration (a signal is sent to kuzbatch as the
        message passes)."""
        if kind in SIGNALS:
            return Fault("signal", at, action=lambda: self.signal_running(SIGNALS[kind]),
                         name=kind)
        return Fault(kind, at, delay=KINDS[kind] or 1.0)

    def one(self, name, script, options, fault):
        """One run with the fault, its resume, and the promises; the problems found."""
        self.reset(script)
        self.relay.arm(fault)
        first = self.kuzbatch_run(self.command(script, options, TIMEOUTS[fault.name]))
        self.relay.arm(None)
        after_first = self.tables.rows()
        journal = os.path.join(self.work, "run.jsonl")
        journal_lines = self.read_journal(journal)
        problems = self.check_first(first, after_first, SCRIPTS[script], journal_lines)
        uncertain = named_uncertain(first.out)

        resumes = []
        commands = resume_commands(first.out)
        if first.status == "hung":
            commands = []
        elif not commands and first.status in (2, "killed", "signalled"):
            # Stopped before it printed a resume (a failed connect, or killed): the same
            # command again, or with a journal that logs the run, its resume.
            again = self.command(script, options, TIMEOUTS[fault.name])
            if "--journal" in options and journal_lines and journal_lines[0] is not None:
                again = [a for a in again if a not in ("--journal", "run.jsonl")]
                again = [a for a in again if a not in ("--pattern", "RLY_T%")]
                again += ["--resume", "run.jsonl"]
            commands = [shlex.join(again)]
        # A resume on a busy machine may itself time out and print the resume of what it left:
        # that is followed too, a few rounds at most.
        for _ in range(3):
            later = []
            for c in commands:
                r = self.kuzbatch_run(c, shell=True)
                resumes.append(r)
                uncertain |= named_uncertain(r.out)
                if r.status == "hung":
                    problems.append("a resume hung")
                later += resume_commands(r.out)
            if not later:
                break
            commands = later
        after_resume = self.tables.rows()
        problems += self.check_resumed(after_first, after_resume, SCRIPTS[script][1], uncertain)
        self.report(problems, f"{name}, {fault}", first, resumes, after_first, after_resume)
        return problems

    @staticmethod
    def read_journal(path):
        """The journal's records; None for a line that does not parse."""
        if not os.path.exists(path):
            return []
        records = []
        with open(path, encoding="utf-8") as f:
            for line in f:
                try:
                    records.append(json.loads(line))
                except ValueError:
                    records.append(None)
        return records

    @staticmethod
    def check_first(run, rows, script, journal):
        expected = script[1]
        problems = []
        if run.status == "hung":
            problems.append("the run did not end within 60 s")
        if run.seconds > 15:
            problems.append(f"the run took {run.seconds:.0f} s, well past its --timeout")
        if "terminate" in run.err or run.status not in (0, 1, 2, 130, 143, "hung", "killed",
                                                        "signalled"):
            problems.append(f"the run ended abnormally ({run.status})")
        if run.status == "signalled" and any(rows[db] for db in TARGETS):
            problems.append("ended by the signal without a word after work was done")
        for db in TARGETS:
            if outcome(run.out, db) == "ok" and rows[db] != expected:
                problems.append(f"{db} ok without its rows kept: {rows[db]}")
        if rows[OUTSIDER]:
            problems.append(f"{OUTSIDER}, no target, was touched: {rows[OUTSIDER]}")
        if any(r is None for r in journal):
            problems.append("a journal line does not parse")
        for r in journal:
            if not r or r.get("database") not in TARGETS:
                continue
            db = r["database"]
            if r.get("event") == "end" and r.get("step") == "script" and \
                    r.get("outcome") == "ok" and rows[db] != expected:
                problems.append(f"the journal logs {db}'s script ok, its rows: {rows[db]}")
            if r.get("event") == "batch" and expected[r["batch"] - 1] not in rows[db]:
                problems.append(f"the journal logs {db}'s batch {r['batch']} kept; its rows: "
                                f"{rows[db]}")
        return problems

    @staticmethod
    def check_resumed(before, rows, expected, uncertain):
        problems = []
        for db in TARGETS:
            twice = [v for v in set(rows[db]) if rows[db].count(v) > 1]
            if twice:
                problems.append(f"{db} ran {', '.join(sorted(twice))} twice: {rows[db]}")
            elif db not in uncertain and sorted(rows[db]) != sorted(expected):
                problems.append(f"{db}, not named as may have partly run, ends with {rows[db]}")
        if rows[OUTSIDER]:
            problems.append(f"{OUTSIDER}, no target, was touched: {rows[OUTSIDER]}")
        return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kuzbatch")
    parser.add_argument("standin")
    parser.add_argument("--sweep", action="store_true")
    parser.add_argument("--case", action="append")
    parser.add_argument("--kind", action="append", choices=sorted(KINDS))
    parser.add_argument("--at", type=int)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--shard", help="I/N: only the I-th of N shares of the cases, so that "
                        "a test runner can play them side by side")
    a = parser.parse_args()
    cases = CASES
    if a.sweep:
        cases = [(f"{s}, {' '.join(o)}", s, o) for s in SCRIPTS for o in SWEEP_OPTIONS]
    if a.case:
        cases = [c for c in cases if c[0] in a.case]
    if a.shard:
        i, n = (int(x) for x in a.shard.split("/"))
        cases = cases[i - 1::n]
    def faults(name, script, options, total):
        """Each kind of fault to play, with the messages to play it at."""
        if a.kind or a.sweep:
            kinds = a.kind or sorted(KINDS)
            # Killed outright, only a journal carries a run on.
            kinds = [k for k in kinds if k != "sigkill" or "--journal" in options]
            return [(kind, [a.at] if a.at else range(1, total + 1)) for kind in kinds]
        plan = [("cut", [a.at] if a.at else range(1, total + 1))]
        if name in CI_STALLS:
            first = e.messages(script, options, TARGETS[:1])
            plan.append(("stall", [a.at] if a.at else range(1, first + 1)))
        for kind in CI_SIGNALS.get(name, []):
            first = e.messages(script, options, TARGETS[:1])
            plan.append((kind, [a.at] if a.at else range(1, first + 1)))
        if name in CI_LAST_STALLS:
            first = e.messages(script, options, TARGETS[:1])
            plan.append(("stall", [a.at] if a.at else
                         range(max(1, first - CI_LAST_STALLS[name] + 1), first + 1)))
        return plan

    folder = tempfile.mkdtemp(prefix="kuz-faults-")
    e = Enumeration(os.path.abspath(a.kuzbatch), a.standin, folder, a.verbose)
    start = time.monotonic()
    try:
        for name, script, options in cases:
            total = e.messages(script, options)
            print(f"{name}: {total} messages", flush=True)
            for kind, messages in faults(name, script, options, total):
                for k in messages:
                    e.one(name, script, options, e.fault(kind, k))
                    sys.stdout.flush()
            if "--journal" in options and not a.at:
                for blocks in range(1, 5):
                    e.journal_full(name, script, options, blocks)
    finally:
        e.close()
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{e.runs} kuzbatch runs in {time.monotonic() - start:.0f} s, "
          f"{e.failures} broke a promise")
    return 1 if e.failures else 0


if __name__ == "__main__":
    sys.exit(main())
