#!/usr/bin/env bash
# Both programs carry what Debian's hardened build flags give a binary, read off the binaries
# themselves: calls to the stack protector's check, the _FORTIFY_SOURCE variants of the C
# library's copying and printing functions, a relocation table made read-only (RELRO) and bound
# at start (BIND_NOW), and position-independent code.
# Usage: hardening_test.sh BINARY...
set -uo pipefail
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
for binary in "$@"; do
    name=$(basename "$binary")
    symbols=$(readelf --dyn-syms --wide "$binary")
    grep -q ' UND __stack_chk_fail' <<<"$symbols" || fail "$name: no stack protector"
    fortified=$(grep -oE ' UND __[a-z0-9_]+_chk' <<<"$symbols" | grep -v __stack_chk_fail | sort -u)
    [[ -n $fortified ]] || fail "$name: no _FORTIFY_SOURCE function"
    readelf -l --wide "$binary" | grep -q GNU_RELRO || fail "$name: no RELRO segment"
    dynamic=$(readelf -d --wide "$binary")
    grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$name: not bound at start"
    readelf -h "$binary" | grep -q 'DYN (' || fail "$name: not position-independent"
    echo "$name: stack protector, $(wc -l <<<"$fortified") fortified functions, RELRO, BIND_NOW, PIE"
done
[[ $failures -eq 0 ]] && echo "hardening_test: every binary is hardened"
exit $((failures > 0))
