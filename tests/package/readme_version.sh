#!/usr/bin/env bash
# The README names the project's version wherever it names one: every
# "tamblo X.Y.Z" and "tamblo-X.Y.Z" in it is the version of CMakeLists.txt,
# and there is at least one.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
project=$(sed -n 's/^project(tamblo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [ -z "$project" ]; then
    echo "FAIL: no project(tamblo VERSION ...) in CMakeLists.txt"; exit 1
fi
named=$(grep -oE 'tamblo[ -][0-9]+\.[0-9]+\.[0-9]+' "$root/README.md" | sed 's/^tamblo[ -]//' | sort -u)
if [ -z "$named" ]; then
    echo "FAIL: the README names no version (project: $project)"; exit 1
fi
stale=$(printf '%s\n' "$named" | grep -vxF "$project")
if [ -n "$stale" ]; then
    echo "FAIL: the README names $(echo $stale), the project is $project"; exit 1
fi
echo "the README names version $project, as the project does"
