#!/usr/bin/env bash
# The package's Registry table is exactly the table of registry values in
# docs/packaging.md and the package's own table there of what it remembers
# (the one whose header is "| Package key | Value | Data |"): the class keys (Software\Classes\...) under HKCR, which
# Windows Installer maps to the user's or the machine's classes, the rest
# under HKMU (-1), and every value with the data the page gives.
# Usage: tables.sh <package.msi>
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
msi=$1
[ -f "$msi" ] || { echo "no package $msi: tests/package/build_packages.sh makes it (scripts/test runs it)"; exit 77; }
msiinfo export "$msi" Registry | python3 -c '
import re, sys
page = open(sys.argv[1], encoding="utf-8").read()
lines = page.splitlines()
rows = []
for header in ("| Key | Value | Data |", "| Package key | Value | Data |"):
    start = next(i for i, l in enumerate(lines) if l.startswith(header))
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append(line)
expected, key = set(), None
schemes = []
for line in rows:
    cells = [c.strip() for c in line.strip("|").split("|")]
    if cells[0]:
        key = re.match(r"`([^`]*)`", cells[0]).group(1)
    names = [""] if cells[1] == "(Default)" else re.findall(r"`([^`]*)`", cells[1])
    data = "" if cells[2] == "empty" else re.match(r"`(.*)`$", cells[2]).group(1)
    if key.endswith("URLAssociations"):
        schemes = names
    for scheme in (schemes if "<scheme>" in key else [None]):
        k = key.replace("<scheme>", scheme) if scheme else key
        d = data.replace("<scheme>", scheme) if scheme else data
        d = d.replace("C:\\path\\tamblo.exe", "[#TambloExe]")
        r, k = ("0", k[len("Software\\Classes\\"):]) if k.startswith("Software\\Classes\\") else ("-1", k)
        for n in names:
            expected.add((r, k, n, d))
actual = set()
for line in sys.stdin.read().splitlines()[3:]:
    f = line.split("\t")
    actual.add((f[1], f[2], f[3], f[4]))
for row in sorted(expected - actual): print("FAIL: in docs/packaging.md, not in the package:", row)
for row in sorted(actual - expected): print("FAIL: in the package, not in docs/packaging.md:", row)
if expected != actual or not expected: sys.exit(1)
print(f"the package writes the {len(expected)} values of docs/packaging.md, with the roots HKCR (0) and HKMU (-1)")
' "$root/docs/packaging.md"
