#!/usr/bin/python3
"""Fails when a C or C++ source outside platform/ includes one of the
operating system's headers that docs/architecture.md refuses there.

The refused headers are read from that document, between the markers
"<!-- refused headers begin -->" and "<!-- refused headers end -->", one
`name` a line; a name may end in "/*" for a whole folder of headers
(sys/*.h is written `sys/*`). The exemptions are the document's too, and
are listed below as it gives them.

Usage: machine_boundary.py [REPOSITORY]   (default: two folders up)
"""

import fnmatch
import os
import re
import sys

DOCUMENT = os.path.join("docs", "architecture.md")
BEGIN, END = "<!-- refused headers begin -->", "<!-- refused headers end -->"
SOURCE_ENDINGS = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp")

# Folders whose files may include what they need: the platform layer itself,
# the end-to-end harnesses and test fixtures that build real ptys and
# sockets, the benchmarks with their plain C floor programs.
EXEMPT_FOLDERS = ("platform", "tests", "bench")
EXEMPT_FOLDER_NAMES = ("testing",)  # a testing/ folder anywhere
EXEMPT_FILE_PATTERNS = ("*_test.cpp",)

INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')


def refused_headers(repo):
    path = os.path.join(repo, DOCUMENT)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start, stop = text.find(BEGIN), text.find(END)
    if start < 0 or stop < start:
        sys.exit(f"{DOCUMENT}: no list of refused headers between {BEGIN} and {END}")
    names = re.findall(r"`([^`]+)`", text[start + len(BEGIN):stop])
    if not names:
        sys.exit(f"{DOCUMENT}: the list of refused headers is empty")
    return names


def is_refused(header, patterns):
    return any(fnmatch.fnmatchcase(header, p) or fnmatch.fnmatchcase(header, p + ".h") for p in patterns)


def sources(repo):
    for dirpath, dirnames, filenames in os.walk(repo):
        rel_dir = os.path.relpath(dirpath, repo)
        top = rel_dir == "."
        dirnames[:] = sorted(
            d for d in dirnames
            if not d.startswith(".")
            and not (top and (d.startswith("build") or d in EXEMPT_FOLDERS))
            and d not in EXEMPT_FOLDER_NAMES)
        for name in sorted(filenames):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            if any(fnmatch.fnmatchcase(name, p) for p in EXEMPT_FILE_PATTERNS):
                continue
            yield os.path.normpath(os.path.join(rel_dir, name))


def main():
    repo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir))
    patterns = refused_headers(repo)
    faults = []
    for rel in sources(repo):
        with open(os.path.join(repo, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m or not is_refused(m.group(1).strip(), patterns):
                    continue
                faults.append(f"{rel}:{number}: includes <{m.group(1).strip()}>, "
                              f"which only platform/ may use")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s); the refused headers are listed in {DOCUMENT}")
        return 1
    print(f"no refused header outside platform/ ({len(patterns)} refused)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
