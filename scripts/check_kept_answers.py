#!/usr/bin/env python3
"""Refuses answers kept for the statement path that the kept answers' table
does not know.

Every answer a process keeps about catalog contents, settings or roles has
a row in kVqKeptAnswers (src/backend/utils/cache/kept_answers.cpp), and the
table is the only place its invalidation routines are wired.  A kept answer
is found by its shape, in the .cpp and .h files under src/:

  - a record set of utils/kept_facts.h, however it is made
    (`KeptFacts<T> name(...)`, `name{...}`, `static auto *name = new
    KeptFacts<T>(...)`, `static auto name = KeptFacts<T>(...)`): its
    variable must be the "kept" of a row whose owners hold the file, and a
    mention whose variable cannot be named is refused;
  - a variable of static storage (file scope, a namespace, or `static` in a
    function) that is given the result of a catalog lookup, in its
    initializer or any assignment (`static Oid kept; ... kept =
    TypenameGetTypid("text");`): the lookups are the routines declared in
    LOOKUP_HEADERS (the catalog caches and the lookups over them) and every
    get_..._oid routine; such a variable must be a row's "kept" in its file;
  - a reading of a change counter (CatalogChangeCount, ConfigChangeCount,
    RelationCacheCatalogEpoch, receivedInvalCount) outside the files that
    define and bump it: it must be stored into, or compared with, a
    variable or field that a row of the file declaring the counter names
    among its "kept" (`entry.catalog_count != CatalogChangeCount`, `seen =
    receivedInvalCount`); a second kept answer on a counter in a file that
    owns a row is refused unless its own variable is named too, and a
    reading of another shape is refused;
  - a routine of the callback shape, (Datum, int, uint32) or (Datum, Oid),
    defined in src/backend: it must be a row's routine, and every row's
    routine is defined in one of the row's owner files;
and no cache callback is registered by hand: CacheRegisterSyscacheCallback
and CacheRegisterRelcacheCallback are called only in
src/backend/utils/cache/inval.cpp, which defines them (the tests under
tests/ may register their own).

What it cannot see is a cache of another shape: a hash table or list filled
from scans or lookups made elsewhere, keyed by whatever its owner picks.
Such a kept answer's row is its author's to add (docs/conventions.md).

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


# The headers whose routines look up catalog contents: a variable of static
# storage given one of their results keeps a catalog answer.
LOOKUP_HEADERS = ("utils/lsyscache_funcs.h", "utils/lsyscache_ops.h", "utils/lsyscache_rels.h",
                  "utils/lsyscache_stats.h", "utils/lsyscache_types.h", "utils/syscache.h", "utils/typcache.h",
                  "catalog/namespace.h", "parser/parse_type.h", "parser/parse_func.h",
                  "parser/parse_oper.h", "parser/parse_coerce.h")
GET_OID = re.compile(r"\bget_\w+_oid\s*\(")
PROTOTYPE = re.compile(r"\b([A-Za-z_]\w*)\s*\([^;{}()]*(?:\([^()]*\)[^;{}()]*)*\)\s*;")


def lookup_routines(root):
    """The names of the routines LOOKUP_HEADERS declare."""
    names = set()
    for header in LOOKUP_HEADERS:
        path = os.path.join(root, "src", "include", header)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = blank_strings(strip(f.read()))
        for m in re.finditer(r"^\s*extern\b[^;]*?\b([A-Za-z_]\w*)\s*\(", text, re.M):
            names.add(m.group(1))
        for m in re.finditer(r"^\s*(?:static\s+)?inline\b[^;{]*?\b([A-Za-z_]\w*)\s*\(", text, re.M):
            names.add(m.group(1))
    return names


def namespace_depths(text):
    """For each offset, whether it lies outside every block but namespaces
    (at file scope or in a namespace), as a list of booleans by line."""
    at_file_scope = []
    stack = []
    line_file = True
    for i, c in enumerate(text):
        if c == "{":
            head = text[max(0, i - 80):i]
            stack.append(bool(re.search(r"\bnamespace(?:\s+\w+)?\s*$", head)) or
                         bool(re.search(r"\bextern\s*\\?\s*$", head)))
        elif c == "}" and stack:
            stack.pop()
        elif c == "\n":
            at_file_scope.append(line_file)
            line_file = all(stack)
    at_file_scope.append(line_file)
    return at_file_scope


STATIC_DECL = re.compile(r"^[ \t]*(?P<static>static\s+)?(?:thread_local\s+)?(?:const\s+)?(?P<type>(?:struct\s+|unsigned\s+)?"
                         r"[A-Za-z_][\w:]*(?:\s*<[^;=(){}]*>)?)(?P<ptr>[\s*&]+)(?P<name>[A-Za-z_]\w*)\s*"
                         r"(?:\[[^\]]*\]\s*)?(?P<init>=[^;{}]*)?;", re.M)
NOT_TYPES = {"return", "delete", "goto", "case", "else", "typedef", "using", "friend", "throw", "extern", "const",
             "constexpr", "break", "continue", "namespace", "enum", "class", "struct"}


def static_variables(text):
    """(name, offset, initializer) of each variable of static storage:
    static ones anywhere, and every one at file scope or in a namespace."""
    file_scope = namespace_depths(text)
    out = []
    for m in STATIC_DECL.finditer(text):
        if m.group("type") in NOT_TYPES or m.group("type") == "constexpr":
            continue
        line = text.count("\n", 0, m.start())
        if m.group("static") or file_scope[line]:
            out.append((m.group("name"), m.start("name"), m.group("init") or ""))
    return out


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


def kept_of(rows, rel, flag=None):
    """The kept names of the rows whose owners hold rel (and that declare flag)."""
    return {k.split(".")[-1].split("->")[-1].strip() for row in rows if rel in row["owners"] and
            (flag is None or flag in row["counters"]) for k in row["kept"]}


def template_end(text, at):
    """The offset just past the '>' that closes the '<' at at, or -1."""
    depth = 0
    for i in range(at, min(len(text), at + 400)):
        if text[i] == "<":
            depth += 1
        elif text[i] == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        elif text[i] in ";{}":
            return -1
    return -1


def kept_facts_variable(text, at):
    """The variable a mention of KeptFacts at at makes, "" for a parameter
    (no record set of its own), or None when it cannot be named."""
    lt = text.index("<", at)
    end = template_end(text, lt)
    if end < 0:
        return None
    begin = max(text.rfind(";", 0, at), text.rfind("{", 0, at), text.rfind("}", 0, at)) + 1
    before = text[begin:at]
    # static auto *name = new KeptFacts<T>(...), auto name = KeptFacts<T>{...}
    m = re.search(r"([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*=\s*(?:new\s+)?(?:std\s*::\s*\w+\s*<\s*)?$", before)
    if m:
        return m.group(1)
    # KeptFacts<T> name(...), name{...}, name; (also inside a smart pointer's <>)
    m = re.match(r"(?:\s*>)*[\s*&]*([A-Za-z_]\w*)\s*([(){};=,\[])", text[end:end + 200])
    if not m:
        return None
    if m.group(2) in ",)":
        return ""					# a parameter or an argument's type
    if re.search(r"\(\s*(?:const\s+)?$", before) and "&" in text[end:end + 10]:
        return ""
    return m.group(1)


COUNTER_PARTNER_LEFT = r"((?:[A-Za-z_]\w*\s*(?:->|\.)\s*)*[A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)?(?:[!=]=|(?<![=!<>])=)\s*$"
COUNTER_PARTNER_RIGHT = r"^\s*[!=]=\s*((?:[A-Za-z_]\w*\s*(?:->|\.)\s*)*[A-Za-z_]\w*)"


def counter_partner(text, m):
    """The variable or field a reading of a counter is stored into or
    compared with (its last name), or None for another shape."""
    line_start = text.rfind("\n", 0, m.start()) + 1
    left = re.search(COUNTER_PARTNER_LEFT, text[line_start:m.start()])
    if left:
        return re.split(r"->|\.", left.group(1))[-1].strip()
    right = re.match(COUNTER_PARTNER_RIGHT, text[m.end():m.end() + 200])
    if right:
        return re.split(r"->|\.", right.group(1))[-1].strip()
    return None


def check(root):
    problems = []
    table_path = os.path.join(root, TABLE)
    if not os.path.exists(table_path):
        return [f"{TABLE}: the kept answers' table is missing"]
    with open(table_path, encoding="utf-8") as f:
        rows = table_rows(strip(f.read()))
    if not rows:
        return [f"{TABLE}: no rows in kVqKeptAnswers"]
    routines = {r: row for row in rows for r in row["routines"]}
    defined = {}
    lookups = lookup_routines(root)
    lookup_call = re.compile(r"(?<![\w.>:])(" + "|".join(sorted(lookups, key=len, reverse=True)) + r")\s*\(") \
        if lookups else None

    for rel, path in sources(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = blank_strings(strip(f.read()))
        for name in REGISTER_CALLS:
            for m in re.finditer(r"\b" + name + r"\s*\(", text):
                if rel == REGISTRAR or rel == "src/include/utils/inval.h":
                    continue
                problems.append(f"{rel}:{line_of(text, m.start())}: {name} registers a cache callback by hand "
                                f"(give the kept answer a row in {TABLE})")
        own_kept = kept_of(rows, rel)
        if rel != "src/include/utils/kept_facts.h":
            for m in re.finditer(r"\bKeptFacts\s*<", text):
                name = kept_facts_variable(text, m.start())
                where = f"{rel}:{line_of(text, m.start())}"
                if name is None:
                    problems.append(f"{where}: a KeptFacts record set whose variable the check cannot name "
                                    f"(declare it as KeptFacts<T> name(...) and give it a row in {TABLE})")
                elif name and name not in own_kept:
                    problems.append(f"{where}: kept answer {name} has no row in {TABLE}")
        if lookup_call is not None and rel.startswith("src/backend/") and rel != TABLE:
            for name, at, init in static_variables(text):
                if name in own_kept:
                    continue
                given = [init] + [a.group(1) for a in
                                  re.finditer(r"(?<![\w.>:])" + re.escape(name) + r"\s*(?:\[[^\]]*\]\s*)?"
                                              r"=(?!=)([^;]*);", text)]
                hit = next((c for g in given for c in [lookup_call.search(g) or GET_OID.search(g)] if c), None)
                if hit:
                    problems.append(f"{rel}:{line_of(text, at)}: kept answer {name} keeps a catalog lookup "
                                    f"({hit.group(0).rstrip('( ')}) and has no row in {TABLE}")
        for counter, (flag, own) in COUNTERS.items():
            if rel in own or rel == TABLE:
                continue
            readings = list(re.finditer(r"\b" + counter + r"\b", text))
            if not readings:
                continue
            if not any(rel in row["owners"] and flag in row["counters"] for row in rows):
                problems.append(f"{rel}:{line_of(readings[0].start() and text, readings[0].start())}: {counter} "
                                f"is read by a kept answer with no row declaring {flag} in {TABLE}")
                continue
            counted = kept_of(rows, rel, flag)
            for m in readings:
                partner = counter_partner(text, m)
                where = f"{rel}:{line_of(text, m.start())}"
                if partner is None:
                    problems.append(f"{where}: {counter} is read in a shape the check cannot tie to a row "
                                    f"(store it into, or compare it with, a variable a row names)")
                elif partner not in counted:
                    problems.append(f"{where}: {counter} is kept in {partner}, which no row of {rel} declaring "
                                    f"{flag} names in {TABLE}")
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
