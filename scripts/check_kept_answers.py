#!/usr/bin/env python3
"""Refuses answers kept for the statement path that the kept answers' table
does not know.

Every answer a process keeps about catalog contents, settings or roles has
a row in kVqKeptAnswers (src/backend/utils/cache/kept_answers.cpp), and the
table is the only place its invalidation routines are wired.  In the .cpp
and .h files under src/ this checks:

  - no cache callback is registered by hand: CacheRegisterSyscacheCallback
    and CacheRegisterRelcacheCallback are called only in
    src/backend/utils/cache/inval.cpp, which defines them (the tests under
    tests/ may register their own);
  - every record set of utils/kept_facts.h (a KeptFacts<...> variable) is
    the "kept" field of a row;
  - every file that reads a change counter (CatalogChangeCount,
    ConfigChangeCount, RelationCacheCatalogEpoch, receivedInvalCount)
    outside the files that define and bump it is the owner of a row that
    declares the counter (kept_facts.h is the records' own, whose rows
    declare the epoch);
  - every routine of the callback shape, (Datum, int, uint32) or
    (Datum, Oid), defined in src/backend is a row's routine, and every
    row's routine is defined in one of the row's owner files.

    python3 scripts/check_kept_answers.py ROOT

Prints each fault as "path:line: ..." and exits 1 when there is any; exits
0 otherwise.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_fd_seam import blank_strings, strip  # noqa: E402

TABLE = "src/backend/utils/cache/kept_answers.cpp"
REGISTRAR = "src/backend/utils/cache/inval.cpp"
REGISTER_CALLS = ("CacheRegisterSyscacheCallback", "CacheRegisterRelcacheCallback")

# The counters, the flag a row declares for each, and the files that define
# or bump them (the counter's own, not a kept answer).
COUNTERS = {
    "CatalogChangeCount": ("VQ_KEPT_CATALOG_CHANGES", {REGISTRAR, "src/include/utils/inval.h"}),
    "ConfigChangeCount": ("VQ_KEPT_SETTING_CHANGES",
                          {"src/backend/utils/misc/guc.cpp", "src/include/utils/guc_tables.h"}),
    "RelationCacheCatalogEpoch": ("VQ_KEPT_RELCACHE_EPOCH",
                                  {"src/backend/utils/cache/relcache.cpp",
                                   "src/backend/utils/cache/relcache_startup.cpp",
                                   "src/include/utils/relcache.h", "src/include/utils/kept_facts.h"}),
    "receivedInvalCount": ("VQ_KEPT_RECEIVED_MESSAGES",
                           {"src/backend/storage/ipc/sinval.cpp", "src/include/storage/sinval.h"}),
}

# A definition of a void routine of either shape, its name at the start of
# a line or after "void" on the same one.
CALLBACK_SHAPES = (
    re.compile(r"^(?:static\s+)?void\s+(\w+)\(\s*Datum\b[^,()]*,\s*int\b[^,()]*,\s*uint32\b[^,()]*\)\s*\{?\s*$",
               re.M),
    re.compile(r"^(?:static\s+)?void\s+(\w+)\(\s*Datum\b[^,()]*,\s*Oid\b[^,()]*\)\s*\{?\s*$", re.M),
)


def sources(root):
    top = os.path.join(root, "src")
    for dirpath, dirnames, filenames in os.walk(top):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(dirpath, name)
                yield os.path.relpath(path, root).replace(os.sep, "/"), path


def line_of(text, pos):
    return text.count("\n", 0, pos) + 1


def table_rows(text):
    """The rows of the table: (line, fields as text, whole row text)."""
    start = text.find("kVqKeptAnswers[] = {")
    if start < 0:
        return []
    rows = []
    i = text.index("{", start) + 1
    depth = 0
    row_start = None
    while i < len(text):
        c = text[i]
        if c == '"':
            j = i + 1
            while text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c == "{":
            if depth == 0:
                row_start = i
            depth += 1
        elif c == "}":
            if depth == 0:
                break
            depth -= 1
            if depth == 0:
                rows.append((line_of(text, row_start), text[row_start + 1:i]))
        i += 1
    parsed = []
    for line, body in rows:
        strings = re.findall(r'"((?:\\.|[^"\\])*)"', body)
        routines = [w for w in re.split(r"[\s,]+", re.sub(r'"(?:\\.|[^"\\])*"', "", body).strip()) if w]
        parsed.append({
            "line": line,
            "name": strings[0] if strings else "",
            "kept": [k.strip() for k in strings[1].split(",")] if len(strings) > 1 else [],
            "owners": ["src/backend/" + o for o in strings[2].split()] if len(strings) > 2 else [],
            "counters": set(re.findall(r"VQ_KEPT_[A-Z_]+", body)),
            "routines": [r for r in routines[-2:] if r != "nullptr"],
        })
    return parsed


def check(root):
    problems = []
    table_path = os.path.join(root, TABLE)
    if not os.path.exists(table_path):
        return [f"{TABLE}: the kept answers' table is missing"]
    with open(table_path, encoding="utf-8") as f:
        rows = table_rows(strip(f.read()))
    if not rows:
        return [f"{TABLE}: no rows in kVqKeptAnswers"]
    kept_names = {k for row in rows for k in row["kept"]}
    routines = {r: row for row in rows for r in row["routines"]}
    defined = {}

    for rel, path in sources(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = blank_strings(strip(f.read()))
        for name in REGISTER_CALLS:
            for m in re.finditer(r"\b" + name + r"\s*\(", text):
                if rel == REGISTRAR or rel == "src/include/utils/inval.h":
                    continue
                problems.append(f"{rel}:{line_of(text, m.start())}: {name} registers a cache callback by hand "
                                f"(give the kept answer a row in {TABLE})")
        if rel != "src/include/utils/kept_facts.h":
            for m in re.finditer(r"\bKeptFacts\s*<[^<>;]*>\s*(\w+)\s*[({]", text):
                if m.group(1) not in kept_names:
                    problems.append(f"{rel}:{line_of(text, m.start())}: kept answer {m.group(1)} has no row "
                                    f"in {TABLE}")
        for counter, (flag, own) in COUNTERS.items():
            if rel in own or rel == TABLE:
                continue
            m = re.search(r"\b" + counter + r"\b", text)
            if m is None:
                continue
            if not any(rel in row["owners"] and flag in row["counters"] for row in rows):
                problems.append(f"{rel}:{line_of(text, m.start())}: {counter} is read by a kept answer with no "
                                f"row declaring {flag} in {TABLE}")
        if rel.startswith("src/backend/") and rel != REGISTRAR:
            for shape in CALLBACK_SHAPES:
                for m in shape.finditer(text):
                    defined.setdefault(m.group(1), set()).add(rel)
                    if m.group(1) not in routines:
                        problems.append(f"{rel}:{line_of(text, m.start())}: {m.group(1)} has the shape of a "
                                        f"cache callback but no row of {TABLE} names it")

    for routine, row in sorted(routines.items()):
        if not defined.get(routine, set()) & set(row["owners"]):
            problems.append(f"{TABLE}:{row['line']}: routine {routine} of row \"{row['name']}\" is not defined "
                            f"in {' '.join(row['owners'])}")
    for row in rows:
        for owner in row["owners"]:
            if not os.path.exists(os.path.join(root, owner)):
                problems.append(f"{TABLE}:{row['line']}: owner {owner} of row \"{row['name']}\" does not exist")
    return problems


def main():
    if len(sys.argv) != 2:
        print("usage: check_kept_answers.py ROOT", file=sys.stderr)
        return 2
    problems = check(sys.argv[1])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
