#!/usr/bin/env bash
# kuzbatch under every kind of network fault (cut, stall, delay) at every TDS message of a run,
# for every script of the enumerating test with every set of options, then a full journal;
# far more runs than CI makes. Arguments go on to the test (--case NAME, --kind KIND, --at K,
# --verbose). Needs a normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/normal
exec /usr/bin/python3 tests/kuzbatch_fault_enumeration.py "$build/cli/kuzbatch" \
    "$build/standin/kuzstandin" --sweep "$@"
