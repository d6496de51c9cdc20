#!/usr/bin/env bash
# The README and the pages under docs/ name the project's version wherever
# they name one: every "tamblo X.Y.Z" and "tamblo-X.Y.Z" in them is the
# version of CMakeLists.txt, and there is at least one.
set -u
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
project=$(sed -n 's/^project(tamblo VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [ -z "$project" ]; then
    echo "FAIL: no project(tamblo VERSION ...) in CMakeLists.txt"; exit 1
fi
cd "$root" || exit 1
pages=(README.md docs/*.md)
named=$(grep -oE 'tamblo[ -][0-9]+\.[0-9]+\.[0-9]+' "${pages[@]}")
if [ -z "$named" ]; then
    echo "FAIL: no page names a version (project: $project; pages: ${pages[*]})"; exit 1
fi
stale=$(printf '%s\n' "$named" | grep -vE ":tamblo[ -]${project//./\\.}\$" | sort -u)
if [ -n "$stale" ]; then
    printf 'FAIL: the project is %s, a page names another version:\n' "$project"
    printf '%s\n' "$stale" | sed 's/^/    /'
    exit 1
fi
echo "the pages name version $project, as the project does: $(printf '%s\n' "$named" | cut -d: -f1 | sort -u | xargs)"
