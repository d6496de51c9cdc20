#!/usr/bin/env bash
# Builds the packages that the package scenes install, into <folder>: the
# project's version and an older one (0.0.1), each with the sample phone as
# quorrel.exe.   Usage: build_packages.sh <folder>
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$1
phone=(--phone "$root/dist/sample-phone.exe" --phone-name quorrel.exe)
"$root/scripts/package" "${phone[@]}" --output "$out/tamblo-current.msi"
TAMBLO_VERSION=0.0.1 "$root/scripts/package" "${phone[@]}" --output "$out/tamblo-older.msi"
