#!/usr/bin/env python3
"""Checks that docs/provisional.md and the stand-in markers of src/ agree.

Every entry of docs/provisional.md is one line

    - [key] until <subsystem>: what stands in, and what is missing

and the code of that stand-in carries at least one comment marker

    stand-in [key] until <subsystem>

after "//", "/*", "*" (inside a block comment) or "#".  Keys are lower-case
words joined by "-".  The check fails when an entry has no marker, a
marker has no entry, a marker names another subsystem than its entry, a key
names two entries, or an entry or a marker is malformed; so a line cannot
outlive its stand-in, and a stand-in cannot go unlisted.

    scripts/check_provisional.py [ROOT]     (default: this repository)
"""

import os
import re
import sys

KEY = r"[a-z0-9]+(?:-[a-z0-9]+)*"
ENTRY = re.compile(r"^- \[(" + KEY + r")\] until ([^:]+?): \S")
MARKER_START = re.compile(r"(?://|/\*|\*|#)\s*stand-in \[")
MARKER = re.compile(r"(?://|/\*|\*|#)\s*stand-in \[(" + KEY + r")\] until (.+?)\s*(?:\*/.*)?$")
DOC = os.path.join("docs", "provisional.md")


def read_entries(root, errors):
    """The entries of the document: key -> (line number, subsystem)."""
    entries = {}
    with open(os.path.join(root, DOC), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line[:1] in (" ", "\t") and line.strip():
                errors.append(f"{DOC}:{number}: an entry is one line; this one goes on")
                continue
            if not line.startswith("- "):
                continue
            m = ENTRY.match(line)
            if m is None:
                errors.append(f"{DOC}:{number}: entry has no key: it must start with "
                              f"\"- [key] until <subsystem>: \"")
                continue
            key, subsystem = m.group(1), m.group(2).strip()
            if key in entries:
                errors.append(f"{DOC}:{number}: key [{key}] names two entries "
                              f"(also line {entries[key][0]})")
                continue
            entries[key] = (number, subsystem)
    return entries


def source_lines(root):
    """(path relative to root, line number, text) of every text file under src/."""
    for directory, subdirs, files in os.walk(os.path.join(root, "src")):
        subdirs.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            try:
                with open(path, encoding="utf-8") as f:
                    text = f.read()
            except (UnicodeDecodeError, OSError):
                continue
            relative = os.path.relpath(path, root)
            for number, line in enumerate(text.split("\n"), 1):
                yield relative, number, line


def read_markers(root, errors):
    """The markers of the sources: key -> [(place, subsystem)]."""
    markers = {}
    for path, number, line in source_lines(root):
        if MARKER_START.search(line) is None:
            continue
        place = f"{path}:{number}"
        m = MARKER.search(line)
        if m is None:
            errors.append(f"{place}: malformed marker: write \"stand-in [key] until <subsystem>\"")
            continue
        markers.setdefault(m.group(1), []).append((place, m.group(2).strip()))
    return markers


def check(root):
    errors = []
    entries = read_entries(root, errors)
    markers = read_markers(root, errors)
    for key, (number, subsystem) in entries.items():
        if key not in markers:
            errors.append(f"{DOC}:{number}: entry [{key}] has no marker in src/ "
                          f"(\"stand-in [{key}] until {subsystem}\")")
    for key, places in sorted(markers.items()):
        if key not in entries:
            for place, _ in places:
                errors.append(f"{place}: marker [{key}] has no entry in {DOC}")
            continue
        number, subsystem = entries[key]
        for place, marked in places:
            if marked != subsystem:
                errors.append(f"{place}: marker [{key}] says until {marked}, "
                              f"its entry ({DOC}:{number}) until {subsystem}")
    return entries, markers, errors


def main(argv):
    if len(argv) > 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    entries, markers, errors = check(root)
    for e in errors:
        print(e, file=sys.stderr)
    if errors:
        return 1
    print(f"{DOC}: {len(entries)} entries, "
          f"{sum(len(p) for p in markers.values())} markers agree")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
