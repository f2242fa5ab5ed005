#!/usr/bin/env bash
# Builds the project and runs its tests in clean roots of Debian 12 (bookworm) and Debian 13
# (trixie), made with mmdebstrap from the machine's configured Debian mirror, then installs the
# package it built into a second, minimal root of the same release (without Recommends, as a
# fresh server is) and starts both programs there; the window is drawn under Xvfb and its
# captions are checked by a screenshot beside the root.
#
# Usage: bash scripts/debian-roots.sh [--full] [SUITE ...]     (default: bookworm trixie)
# Inside, the normal build and its tests run; with --full, the whole test command (the
# sanitizer and fuzz builds too, about three times as long).
# Roots are kept in build/roots/SUITE and reused on the next run (delete them to start anew);
# each suite's log is build/roots/SUITE.log. Needs root, and takes long: about 25 minutes a
# suite on two cores, most of it the two builds inside.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
inside='bash scripts/setup.sh && cmake --preset normal && cmake --build --preset normal -j "$(nproc)" &&
    QT_QPA_PLATFORM=offscreen ctest --preset normal -j "$(nproc)"'
if [[ ${1:-} == --full ]]; then
    inside='bash scripts/test.sh'
    shift
fi
suites=("$@")
[[ ${#suites[@]} -gt 0 ]] || suites=(bookworm trixie)

if ! command -v mmdebstrap >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null
fi
mirror=$(sed -n 's/^URIs: *\(http[^ ]*\/debian\)$/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
mirror=${mirror:-http://deb.debian.org/debian}

roots=$source_dir/build/roots
mkdir -p "$roots"

# Runs a command inside a root with /proc, /sys and /dev of the host, unmounted afterwards.
# A process that is still ending (the X server after xvfb-run) can keep a mount busy for a
# moment, so the unmount is tried again before it gives up.
in_root() {
    local root=$1
    shift
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    local status=0
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@" ||
        status=$?
    local mounted tries
    for mounted in dev sys proc; do
        tries=0
        until umount -R "$root/$mounted" 2>/dev/null; do
            ((++tries < 10)) || { echo "cannot unmount $root/$mounted" >&2; exit 1; }
            sleep 1
        done
    done
    return $status
}

# Deletes a root, never while a file system of the host is mounted inside it.
remove_root() {
    if findmnt -rn -o TARGET | grep -q "^$1/"; then
        echo "$1 still has file systems mounted inside: not deleted" >&2
        exit 1
    fi
    rm -rf "$1"
}

make_root() {
    local suite=$1 root=$2
    shift 2
    if [[ ! -x $root/usr/bin/apt-get ]]; then
        remove_root "$root"
        mmdebstrap --variant=apt --include=ca-certificates "$@" "$suite" "$root" "$mirror"
        cp /etc/resolv.conf "$root/etc/resolv.conf"
    fi
    # An installed system has the loopback names (the installer writes them); bookworm's
    # minimal root has no /etc/hosts, and "localhost" then does not resolve.
    [[ -e $root/etc/hosts ]] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"
}

for suite in "${suites[@]}"; do
    log=$roots/$suite.log
    : >"$log"
    started=$(date +%s)
    echo "== $suite: building and testing in $roots/$suite-build (log: $log)"
    # The subshell must stand alone for its set -e to hold: in an "&&" list bash ignores it.
    set +e
    (
        set -e
        root=$roots/$suite-build
        make_root "$suite" "$root" --include=sudo,git
        # A clone at the commit checked out here, so the version and the format check (over
        # the tracked files) are those of this checkout.
        rm -rf "$root/src"
        git clone -q "$source_dir" "$root/src"
        git -C "$root/src" checkout -q --detach "$(git -C "$source_dir" rev-parse HEAD)"
        in_root "$root" bash -c "cd /src && $inside && (cd build/normal && cpack -G DEB)"
        deb=$(ls "$root"/src/build/normal/kuzutilsql_*.deb)
        echo "package: $(basename "$deb")"

        # A minimal root of the same release, without Recommends, gets the package by apt;
        # mmdebstrap leaves a root without package lists, so apt reads them first.
        fresh=$roots/$suite-fresh
        remove_root "$fresh"
        make_root "$suite" "$fresh" --aptopt='APT::Install-Recommends "false"' --include=xvfb,xauth,x11-apps,imagemagick
        cp "$deb" "$fresh/tmp/"
        # (the window is ended by its process id: sh runs no job control, so "%1" finds nothing)
        in_root "$fresh" bash -c 'export DEBIAN_FRONTEND=noninteractive && apt-get update -qq &&
            apt-get install -y -qq /tmp/kuzutilsql_*.deb >/dev/null &&
            KUZUtilSQL --version && kuzbatch --version && KUZUtilSQL --help >/dev/null &&
            cd /tmp && (xvfb-run -s "-screen 0 1024x768x24" sh -c \
                "KUZUtilSQL & window=\$!; sleep 4; xwd -root -silent | convert xwd:- /tmp/window.png;
                kill \$window") &&
            fc-match "MS Sans Serif"'
        cp "$fresh/tmp/window.png" "$roots/$suite-window.png"
        echo "the window as drawn in a fresh $suite root: $roots/$suite-window.png"
    ) >>"$log" 2>&1
    status=$?
    set -e
    result=passed
    [[ $status -eq 0 ]] || result=FAILED
    echo "== $suite: $result in $(( $(date +%s) - started )) s"
    tail -n 5 "$log"
done
