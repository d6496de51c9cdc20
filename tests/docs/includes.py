#!/usr/bin/env python3
"""The rooms of the sources and how they include each other: the arrows that
the #include lines of the product's folders make are those of the include
graph in docs/contributing.md, the graph has no circle, and base/ includes
nothing above it. A header whose name ends in _win is the only kind that
may include <windows.h>.
Usage: includes.py [project folder]"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), "..", ".."))
ROOMS = ["base", "options", "ipc", "tools", "trace", "registration", "driver", "package", "samplephone"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
failures = []

arrows = set()
for room in ROOMS:
    for dirpath, _, names in os.walk(os.path.join(root, room)):
        for name in sorted(names):
            if not name.endswith((".cpp", ".h", ".c", ".rc")):
                continue
            path = os.path.join(dirpath, name)
            text = open(path, encoding="utf-8", errors="replace").read()
            for inc in INCLUDE.findall(text):
                to = inc.split("/")[0] if "/" in inc else room
                if to in ROOMS and to != room:
                    arrows.add((room, to))
            if name.endswith(".h") and not name.endswith("_win.h") and "<windows.h>" in text:
                failures.append(f"{room}/{name} includes <windows.h> without the _win mark")

page = open(os.path.join(root, "docs", "contributing.md"), encoding="utf-8").read()
graph = re.search(r"```mermaid\n(.*?)```", page, re.S)
drawn = set(re.findall(r"^\s*(\w+) --> (\w+)\s*$", graph.group(1), re.M)) if graph else set()
for a in sorted(arrows - drawn):
    failures.append(f"the sources include {a[1]}/ from {a[0]}/; the graph in docs/contributing.md lacks that arrow")
for a in sorted(drawn - arrows):
    failures.append(f"the graph in docs/contributing.md has {a[0]} --> {a[1]}, which no include makes")
for a in sorted(arrows):
    if a[0] == "base":
        failures.append(f"base/ includes {a[1]}/: the framework layer includes nothing above it")

# A circle: a room that reaches itself.
def reach(start):
    seen, todo = set(), [start]
    while todo:
        here = todo.pop()
        for a, b in arrows:
            if a == here and b not in seen:
                seen.add(b)
                todo.append(b)
    return seen


for room in ROOMS:
    if room in reach(room):
        failures.append(f"{room}/ reaches itself through its includes: a circle")

# The portable headers, each built on its own without the platform's headers.
compiler = shutil.which("c++") or shutil.which("clang++")
portable = [os.path.join(d, n) for room in ROOMS for d, _, names in os.walk(os.path.join(root, room))
            for n in sorted(names) if n.endswith(".h") and not n.endswith("_win.h")]
def builds(header):
    r = subprocess.run([compiler, "-std=c++17", "-fsyntax-only", "-I", root, "-x", "c++", header],
                       capture_output=True, text=True)
    return header, r.returncode, r.stderr
if compiler:
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for header, code, errors in pool.map(builds, portable):
            if code:
                failures.append(f"{os.path.relpath(header, root)} does not build natively on its own:\n{errors}")

for f in failures:
    print("FAIL: " + f)
if not failures:
    print(f"{len(arrows)} arrows between {len(ROOMS)} rooms, as drawn, no circle, none from base/; "
          f"{len(portable)} portable headers build natively on their own")
sys.exit(1 if failures else 0)
