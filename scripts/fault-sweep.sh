#!/usr/bin/env bash
# kuzbatch under every kind of fault at every TDS message of a run (the network's: cut, stall,
# delay; the user's and the system's: SIGINT, SIGTERM, and SIGKILL for the runs with a
# journal), for every script of the enumerating test with every set of options, then a full
# journal;
# far more runs than CI makes. Arguments go on to the test (--case NAME, --kind KIND, --at K,
# --verbose). Needs a normal build.
# With --window first, the main window's batch run instead: every kind of network fault at
# every message of every script of its enumerating test (further arguments go on to the Qt
# test, e.g. a row: "aFaultAtEveryMessage:three batches, stall").
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/normal
if [[ ${1:-} == --window ]]; then
    shift
    KUZ_FAULT_SWEEP=1 QT_QPA_PLATFORM=offscreen exec "$build/tests/batch_window_faults_test" "$@"
fi
exec /usr/bin/python3 tests/kuzbatch_fault_enumeration.py "$build/cli/kuzbatch" \
    "$build/standin/kuzstandin" --sweep "$@"
