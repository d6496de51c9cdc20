#!/usr/bin/env python3
"""The relative links of README.md, CHANGELOG.md and docs/*.md lead somewhere: every file
they name exists in the checkout, every #anchor is a heading (or an
<a id/name>) of the page it points into, with the anchors a git host makes of
headings, and every page under docs/ is reachable from README.md.
Links with a scheme (https:, mailto:) are not followed.
Usage: links.py [project folder]"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), "..", ".."))
pages = ["README.md", "CHANGELOG.md"] + sorted(
    os.path.join("docs", n) for n in os.listdir(os.path.join(root, "docs")) if n.endswith(".md"))

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
INLINE = re.compile(r"!?\[[^\]]*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^[ ]{0,3}\[[^\]]+\]:[ ]*<?(\S+?)>?(?:[ ].*)?$", re.M)
HTML_ANCHOR = re.compile(r"<a\s+(?:id|name)=\"([^\"]+)\"", re.I)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose(path):
    """A page's text with fenced and indented code left out (as empty lines,
    so that line numbers hold) and code spans blanked."""
    lines, fenced = [], False
    for line in open(path, encoding="utf-8").read().splitlines():
        if FENCE.match(line):
            fenced = not fenced
            line = ""
        elif fenced or line.startswith("    ") or line.startswith("\t"):
            line = ""
        lines.append(CODE_SPAN.sub(lambda m: "`" + "x" * len(m.group(2)) + "`", line))
    return "\n".join(lines)


def slug(heading):
    """The anchor a git host gives a heading: lower case, markup and
    punctuation dropped, each blank a hyphen."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"<[^>]+>", "", text).replace("`", "").lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    fenced = False
    for line in open(path, encoding="utf-8").read().splitlines():
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced:
            continue
        found.update(HTML_ANCHOR.findall(line))
        m = HEADING.match(line)
        if m:
            s = slug(m.group(1))
            n = seen.get(s, 0)
            seen[s] = n + 1
            found.add(s if n == 0 else f"{s}-{n}")
    return found


failures = []
checked = 0
links_to = {}
anchor_cache = {}
for page in pages:
    path = os.path.join(root, page)
    links_to[page] = set()
    text = prose(path)
    targets = [(m.start(), m.group(1)) for m in INLINE.finditer(text)]
    targets += [(m.start(), m.group(1)) for m in REFERENCE.finditer(text)]
    for offset, target in targets:
        number = text.count("\n", 0, offset) + 1
        where = f"{page}:{number}: ({target})"
        if not target or SCHEME.match(target):
            continue
        checked += 1
        file_part, _, anchor = target.partition("#")
        if file_part.startswith("/"):
            failures.append(f"{where} is absolute: it works neither on the host nor in a checkout")
            continue
        dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
        if os.path.relpath(dest, root).startswith(".."):
            failures.append(f"{where} leads out of the project")
            continue
        if not os.path.exists(dest):
            failures.append(f"{where}: no such file {os.path.relpath(dest, root)}")
            continue
        if dest.endswith(".md"):
            links_to[page].add(os.path.relpath(dest, root))
        if anchor:
            if not dest.endswith(".md"):
                continue
            if dest not in anchor_cache:
                anchor_cache[dest] = anchors(dest)
            if anchor not in anchor_cache[dest]:
                failures.append(f"{where}: no heading #{anchor} in {os.path.relpath(dest, root)}")

reached, todo = {"README.md"}, ["README.md"]
while todo:
    for page in links_to.get(todo.pop(), ()):
        if page not in reached:
            reached.add(page)
            todo.append(page)
for page in pages:
    if page not in reached:
        failures.append(f"{page} is not reachable from README.md")

for f in failures:
    print("FAIL:", f)
if failures:
    sys.exit(1)
print(f"{checked} relative links lead to their files and anchors; "
      f"{len(pages)} pages, all reachable from README.md")
