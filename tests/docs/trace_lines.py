#!/usr/bin/env python3
"""Every text that the program's trace can write is explained in
docs/support.md: each piece of text of a trace line in the sources (the
string literals in a call of Trace..., and in the name that a delivery's ask
hands to its line; the texts that the functions below return for a line) must
stand in a code span of the page, without the blanks and punctuation at its
ends. A line added without its explanation fails here, with its file and line.
Usage: trace_lines.py [project folder]"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), "..", ".."))
# The program's sources (the package's actions write no trace).
FOLDERS = ["base", "driver", "ipc", "options", "registration", "tools", "trace"]
# A call whose literals are text of a trace line: Trace itself and its
# helpers, and the asks of delivery, whose name begins their line.
CALL = re.compile(r"\b(Trace\w*|Ask\w*)\s*\(")
# Functions (and constants) whose texts become a trace line or part of one.
LINE_SOURCES = {
    "driver/Delivery_win.cpp": ["DeliveryEnd"],
    "driver/UrlCommands.cpp": ["KindName"],
    "trace/TraceLines.cpp": ["FirstTraceLine", "LastTraceLine", "LeftOutLine"],
}
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)
ENDS = " \t\"',:;.()[]"


def code_of(path):
    """The source with its comments blanked (line numbers kept)."""
    text = open(path, encoding="utf-8").read()
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def closing(text, at):
    """The index just past the parenthesis that closes the one at text[at]."""
    depth, i = 0, at
    while i < len(text):
        c = text[i]
        if c == '"':
            m = LITERAL.match(text, i)
            i = m.end() if m else i + 1
            continue
        if c == "'":
            i = text.index("'", i + 2 if text[i + 1] == "\\" else i + 1) + 1
            continue
        depth += c == "("
        depth -= c == ")"
        i += 1
        if depth == 0:
            return i
    return len(text)


def body_of(text, name):
    """The text of the definition of name: from its name to the end of its
    braces (a function) or of its statement (a constant)."""
    m = re.search(r"\b" + re.escape(name) + r"\b\s*(\[\]\s*|\([^;{]*\)\s*)?(=|\{)", text)
    if not m:
        return None
    if m.group(2) == "=":
        return text[m.start():text.index(";", m.end())]
    depth, i = 0, m.end() - 1
    while i < len(text):
        depth += text[i] == "{"
        depth -= text[i] == "}"
        i += 1
        if depth == 0:
            return text[m.start():i]
    return text[m.start():]


def unescaped(literal):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), literal)


def pieces(text, offset, path, whole):
    """(file, line, piece) for each literal of text, at offset in whole."""
    for m in LITERAL.finditer(text):
        piece = " ".join(unescaped(m.group(1)).split()).strip(ENDS)
        if re.search(r"[A-Za-z]", piece):
            yield path, whole.count("\n", 0, offset + m.start()) + 1, piece


def trace_pieces():
    found = []
    for folder in FOLDERS:
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                text = code_of(path)
                for m in CALL.finditer(text):
                    end = closing(text, m.end() - 1)
                    found += pieces(text[m.end():end], m.end(), rel, text)
                for source in LINE_SOURCES.get(rel, []):
                    body = body_of(text, source)
                    if body is None:
                        sys.exit(f"{rel}: no {source}, whose texts are trace lines: mend LINE_SOURCES")
                    found += pieces(body, text.index(body), rel, text)
    for rel in LINE_SOURCES:
        if not os.path.exists(os.path.join(root, rel)):
            sys.exit(f"{rel} is gone: mend LINE_SOURCES")
    return found


def page_spans(path):
    """The code spans of the page, a span broken over lines as one line."""
    spans = []
    for paragraph in re.split(r"\n\s*\n", open(path, encoding="utf-8").read()):
        spans += [" ".join(m.group(2).split()) for m in CODE_SPAN.finditer(paragraph)]
    return "\n".join(spans)


page = os.path.join(root, "docs", "support.md")
spans = page_spans(page)
missing = [(p, n, piece) for p, n, piece in trace_pieces() if piece not in spans]
for path, number, piece in missing:
    print(f"{path}:{number}: the trace text \"{piece}\" is explained nowhere in docs/support.md "
          "(no code span holds it)")
if missing:
    sys.exit(1)
print("every trace text of the program stands in docs/support.md")
