#!/usr/bin/env bash
# Renders workbooks as a spreadsheet program opens them, to look at them as a user would:
# LibreOffice (headless) turns each into a PDF and pdftoppm the PDF's first page into a PNG
# beside it. Without arguments it first writes both fixed-asset workbooks of one sample company
# with kuzbatch, against the stand-in server, into look/.
#   bash scripts/look-at-workbooks.sh [WORKBOOK.xlsx ...]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

if ! command -v soffice >/dev/null || ! command -v pdftoppm >/dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
        libreoffice-calc-nogui poppler-utils >/dev/null
fi

books=("$@")
if [ ${#books[@]} -eq 0 ]; then
    bash scripts/setup.sh
    cmake --preset normal >/dev/null
    cmake --build --preset normal -j "$(nproc)" >/dev/null
    look="$root/look"
    rm -rf "$look" && mkdir -p "$look"
    year=$(date +%Y)
    build/normal/standin/kuzstandin --create-sample "$look/data" >/dev/null
    password='Look.2026!'
    build/normal/standin/kuzstandin --data "$look/data" --login "sa:$password" \
        --port-file "$look/port" >/dev/null &
    server=$!
    trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do [ -s "$look/port" ] && break; sleep 0.1; done
    KUZ_PASSWORD="$password" build/normal/cli/kuzbatch --server "127.0.0.1,$(cat "$look/port")" \
        --user sa --database "KUZ_ANKARA_$year" --report both --year "$year" --output-dir "$look"
    books=("$look"/*.xlsx)
fi

profile=$(mktemp -d)
trap 'rm -rf "$profile"; [ -n "${server:-}" ] && kill "$server" 2>/dev/null; true' EXIT
for book in "${books[@]}"; do
    folder=$(dirname "$(realpath "$book")")
    soffice --headless -env:UserInstallation="file://$profile" --convert-to pdf \
        --outdir "$folder" "$book" >/dev/null 2>&1
    pdf="$folder/$(basename "${book%.*}").pdf"
    pdftoppm -png -r 80 -f 1 -l 1 "$pdf" "${pdf%.pdf}"
    ls "${pdf%.pdf}"*.png
done
