#!/usr/bin/env bash
# Builds the Debian package from a finished build tree, unpacks it into a scratch root and
# checks it as an installed system would see it: the exact list of files (so neither the
# stand-in server nor a test ships), the control fields and dependencies, the menu entry, the
# manual pages, the completion and the unit examples, and both programs run from that root.
# Usage: package_test.sh BUILD_DIR VERSION
set -uo pipefail
export LC_ALL=C.UTF-8 # byte order for sort and comm, UTF-8 for the manual pages
build_dir=$1
version=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kuzpackage.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# --- build ---------------------------------------------------------------------------------
if ! (cd "$build_dir" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack -G DEB did not build the package"
    exit 1
fi
shopt -s nullglob
debs=("$scratch"/out/*.deb)
if [[ ${#debs[@]} -ne 1 ]]; then
    echo "FAIL: cpack made ${#debs[@]} packages, expected one"
    exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "kuzutilsql_${version}-1_${arch}.deb" ]] ||
    fail "package file is named $(basename "$deb")"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# --- control fields --------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == kuzutilsql ]] || fail "Package: $(field Package)"
[[ $(field Version) == "${version}-1" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
# A reserved domain is no address at all: the builder's own, or a plain "local build".
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
[[ $(field Maintainer) != *example.* ]] || fail "Maintainer is a placeholder: $(field Maintainer)"
[[ -n $(field Description) ]] || fail "no Description"

# --- contents --------------------------------------------------------------------------------
expected_files="./usr/bin/KUZUtilSQL
./usr/bin/kuzbatch
./usr/share/applications/kuzutilsql.desktop
./usr/share/bash-completion/completions/kuzbatch
./usr/share/doc/kuzutilsql/README.md
./usr/share/doc/kuzutilsql/changelog.Debian.gz
./usr/share/doc/kuzutilsql/changelog.gz
./usr/share/doc/kuzutilsql/copyright
./usr/share/doc/kuzutilsql/examples/kuzbatch-nightly.cron
./usr/share/doc/kuzutilsql/examples/kuzbatch-nightly.service
./usr/share/doc/kuzutilsql/examples/kuzbatch-nightly.timer
./usr/share/icons/hicolor/64x64/apps/kuzutilsql.png
./usr/share/icons/hicolor/scalable/apps/kuzutilsql.svg
./usr/share/man/man1/KUZUtilSQL.1.gz
./usr/share/man/man1/kuzbatch.1.gz"
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)
if [[ $files != "$expected_files" ]]; then
    fail "the package's files differ from the expected list:"
    diff <(echo "$expected_files") <(echo "$files")
fi
awk '$2 != "root/root" {print "FAIL: not owned by root: " $0; bad = 1} END {exit bad}' \
    <<<"$listing" || failures=$((failures + 1))
for binary in KUZUtilSQL kuzbatch; do
    grep -qE "^-rwxr-xr-x .* \./usr/bin/$binary\$" <<<"$listing" || fail "$binary is not 0755"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root" || {
    echo "FAIL: dpkg-deb -x could not unpack the package"
    exit 1
}
for binary in KUZUtilSQL kuzbatch; do
    readelf -S "$root/usr/bin/$binary" | grep -q '\.debug_info' && fail "$binary is not stripped"
done

# --- copyright ---------------------------------------------------------------------------------
# Debian's machine-readable format: the header names the format, every Files paragraph has its
# Copyright and License, and every licence it names is spelled out.
copyright=$root/usr/share/doc/kuzutilsql/copyright
if [[ ! -f $copyright ]]; then
    fail "no copyright file"
else
    head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "the copyright file does not name its format"
    awk -v RS= '
        /(^|\n)Files:/ {
            if ($0 !~ /\nCopyright:/ || $0 !~ /\nLicense:/) { print "FAIL: Files paragraph without Copyright or License"; bad = 1 }
            match($0, /\nLicense: *[^\n]*/); used[substr($0, RSTART + 10, RLENGTH - 10)] = 1
        }
        /^License:/ { split($0, l, "\n"); sub(/^License: */, "", l[1]); if (l[2] != "") text[l[1]] = 1 }
        END { for (name in used) { gsub(/^ +| +$/, "", name); if (!(name in text)) { print "FAIL: licence " name " is not spelled out"; bad = 1 } } exit bad }
    ' "$copyright" || failures=$((failures + 1))
    grep -q '^Copyright: .*the KUZUtilSQL authors' "$copyright" || fail "the copyright file names another holder"
fi

# --- dependencies ----------------------------------------------------------------------------
# Depends holds the driver and the layout's font by name, and, as dpkg-shlibdeps found them
# on this system, the package of every library the binaries link.
depends=$(field Depends)
echo "Depends: $depends"
depends_on() { tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qx -- "$1"; }
for package in tdsodbc fonts-liberation; do
    depends_on "$package" || fail "Depends lacks $package"
done
needed=$(readelf -d "$root/usr/bin/KUZUtilSQL" "$root/usr/bin/kuzbatch" |
    sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
for soname in libQt6Widgets.so.6 libQt6Core.so.6 libodbc.so.2; do
    grep -qx -- "$soname" <<<"$needed" || fail "the binaries do not link $soname"
done
grep -q '^libxlsxwriter\.so\.' <<<"$needed" || fail "the binaries do not link libxlsxwriter"
# The owner of the file the loader picks: a library of another architecture (libc6-i386's
# /lib32/libm.so.6) may carry the same name.
resolved=$(ldd "$root/usr/bin/KUZUtilSQL" "$root/usr/bin/kuzbatch" 2>/dev/null)
for soname in $needed; do
    path=$(awk -v so="$soname" '$1 == so && $2 == "=>" { print $3; exit }' <<<"$resolved")
    # By its folder's name only: with merged /usr, /lib/x86_64-linux-gnu is dpkg's
    # /usr/lib/x86_64-linux-gnu.
    folder=$(basename "$(dirname "${path:-/x/none}")")
    owner=$(dpkg -S "*/$folder/$soname" 2>/dev/null | grep -m1 "/$folder/$soname\$" | cut -d: -f1)
    if [[ -z $owner ]]; then
        fail "no installed package holds $soname"
    else
        depends_on "$owner" || fail "Depends lacks $owner, which holds $soname"
    fi
done

# --- menu entry and icon ---------------------------------------------------------------------
desktop=$root/usr/share/applications/kuzutilsql.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate refused the menu entry"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[[ -x $root/usr/bin/$exec_name ]] || fail "the menu entry starts '$exec_name', not in /usr/bin"
[[ -f $root/usr/share/icons/hicolor/64x64/apps/$icon_name.png ]] ||
    fail "the menu entry's icon '$icon_name' is not installed"
[[ $(file -b "$root/usr/share/icons/hicolor/64x64/apps/$icon_name.png") == "PNG image data, 64 x 64,"* ]] ||
    fail "the icon is not a 64x64 PNG"

# --- the programs, run from the scratch root -------------------------------------------------
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u KUZ_PASSWORD)
out=$(cd "$scratch" && "${no_display[@]}" "$root/usr/bin/kuzbatch" --version) ||
    fail "kuzbatch --version failed"
[[ $out == "kuzbatch (KUZUtilSQL) $version" ]] || fail "kuzbatch --version printed '$out'"
out=$(cd "$scratch" && "${no_display[@]}" "$root/usr/bin/KUZUtilSQL" --version) ||
    fail "KUZUtilSQL --version failed"
[[ $out == "KUZUtilSQL $version" ]] || fail "KUZUtilSQL --version printed '$out'"
help=$(cd "$scratch" && "$root/usr/bin/kuzbatch" --help) || fail "kuzbatch --help failed"
help_options=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
grep -qx -- --keep-going <<<"$help_options" || fail "kuzbatch --help lists no options"

# --- manual pages ----------------------------------------------------------------------------
# man-db's own check, as lintian runs it: no groff warning on any page.
for page in "$root"/usr/share/man/man1/*.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
    zgrep -q "KUZUtilSQL $version" "$page" || fail "$(basename "$page") does not name version $version"
    zgrep -qE '^\.TH [A-Z]+ 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}" ' "$page" || fail "$(basename "$page") has no date"
done
manual=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --no-hyphenation --no-justification -l \
    "$root/usr/share/man/man1/kuzbatch.1.gz" 2>/dev/null)
# Each option has an entry of its own: a tagged paragraph (.TP) whose tag starts with it.
entries=$(zcat "$root/usr/share/man/man1/kuzbatch.1.gz" |
    awk 'previous == ".TP" && /^\.B[IR]? / {print $2} {previous = $0}' | sed 's/\\-/-/g')
for option in $help_options; do
    grep -qx -- "$option" <<<"$entries" || fail "kuzbatch(1) has no entry for $option"
done
for section in "EXIT STATUS" ENVIRONMENT KUZ_PASSWORD FILES EXAMPLES; do
    grep -q -- "$section" <<<"$manual" || fail "kuzbatch(1) has no $section"
done
grep -qF -- --version <(LC_ALL=C.UTF-8 man -l "$root/usr/share/man/man1/KUZUtilSQL.1.gz" 2>/dev/null) ||
    fail "KUZUtilSQL(1) does not describe --version"

# --- completion ------------------------------------------------------------------------------
completion=$root/usr/share/bash-completion/completions/kuzbatch
bash -n "$completion" || fail "the completion is not valid bash"
for option in $help_options; do
    grep -qF -- "$option" "$completion" || fail "the completion does not offer $option"
done

# --- systemd examples ------------------------------------------------------------------------
# systemd's own reading of the units; their Documentation= page is looked up in the root.
examples=$root/usr/share/doc/kuzutilsql/examples
verify=$(cd "$examples" && MANPATH=$root/usr/share/man \
    systemd-analyze verify ./kuzbatch-nightly.service ./kuzbatch-nightly.timer 2>&1)
[[ -z $verify ]] || fail "systemd-analyze verify: $verify"
grep -q '^LoadCredential=' "$examples/kuzbatch-nightly.service" ||
    fail "the service does not read the password from a credential"
# Outside its comments, the service sets KUZ_PASSWORD only from the credential.
grep -v '^#' "$examples/kuzbatch-nightly.service" | grep -o 'KUZ_PASSWORD=.\{0,40\}' |
    grep -vF 'KUZ_PASSWORD="$$(cat "$$CREDENTIALS_DIRECTORY/' && fail "the service holds a password"

# systemd's own rating of the service's sandbox: 2.0 or lower ("OK"), and files it creates
# readable by its user alone.
exposure=$(cd "$examples" && systemd-analyze security --offline=yes ./kuzbatch-nightly.service 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
if [[ -z $exposure ]]; then
    fail "systemd-analyze security gave no rating"
else
    awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "the service's exposure is $exposure, over 2.0"
    echo "service exposure: $exposure"
fi
grep -qx 'UMask=0077' "$examples/kuzbatch-nightly.service" || fail "the service's files are readable by all"

# The cron example: one job line of five time fields, a user and a command, with no "%" that
# cron would take for a line end.
jobs=$(grep -vE '^(#|$|[A-Z]+=)' "$examples/kuzbatch-nightly.cron")
[[ $(wc -l <<<"$jobs") -eq 1 ]] || fail "the cron example has $(wc -l <<<"$jobs") job lines"
read -r minute hour day month weekday user command <<<"$jobs"
[[ "$minute $hour $day $month $weekday" == "30 2 * * *" && $user == kuzbatch ]] ||
    fail "the cron example's job line: $jobs"
grep -qE '(^|[^\])%' <<<"$command" && fail "the cron example's command holds a bare %"
grep -q 'umask 077' <<<"$command" || fail "the cron example's log is readable by all"

# --- menu entry keywords and scalable icon ---------------------------------------------------
grep -q '^Keywords=.*SQL' "$desktop" || fail "the menu entry has no Keywords"
svg=$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg
[[ $(file -b "$svg") == "SVG Scalable Vector Graphics image"* ]] || fail "no scalable icon"

# The README shows the units as they ship, without their comments.
readme=$root/usr/share/doc/kuzutilsql/README.md
for unit in kuzbatch-nightly.service kuzbatch-nightly.timer; do
    shown=$(sed -n "/^\`$unit\`:\$/,/^\`\`\`\$/p" "$readme" | sed '1,3d;$d;/^$/d')
    shipped=$(grep -v '^#' "$examples/$unit" | sed '/^$/d')
    if [[ -z $shown ]]; then
        fail "the README does not show $unit"
    elif [[ $shown != "$shipped" ]]; then
        fail "the README shows $unit otherwise than it ships:"
        diff <(echo "$shown") <(echo "$shipped")
    fi
done

[[ $failures -eq 0 ]] && echo "package_test: the package passed every check"
exit $((failures > 0))
