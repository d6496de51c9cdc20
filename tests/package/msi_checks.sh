#!/usr/bin/env bash
# The table checks of tests/package/msi_checks.py over every package of the
# package scenes.   Usage: msi_checks.sh <folder of the packages>
set -u
dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
msis=("$1"/*.msi)
[ -f "${msis[0]}" ] || { echo "no packages in $1: tests/package/build_packages.sh makes them (scripts/test runs it)"; exit 77; }
python3 "$dir/msi_checks.py" "${msis[@]}"
