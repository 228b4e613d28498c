#!/usr/bin/env python3
"""Checks the include graph of the headers of src/include.

An area is a top-level folder of src/include (access, storage, utils, ...);
the headers at the top of src/include (c.h, fmgr.h, vortaq.h, ...) are the
root.  Area A uses area B when a header of A includes a header of B,
directly.  This check reports:

  - a cycle among the areas (A uses B and B, through any areas, uses A);
    ALLOWED_EDGES may name an edge that closes a cycle which is kept on
    purpose, with its reason (none is);
  - a root header that includes an area header, other than the ones
    ROOT_INCLUDES lists with their reason: the root is what every area
    stands on, so it uses none of them;
  - with --architecture FILE, the map of the rooms (docs/architecture.md)
    against the tree: it names every top-level folder of src/backend and
    src/include, each path it names exists, and the "May call:" line of
    each of its subsystems names exactly the areas that subsystem's
    headers include (its "Headers:" line gives the areas it speaks for).

    scripts/check_include_graph.py [--architecture FILE] [ROOT]
    scripts/check_include_graph.py --print [ROOT]   (the area graph)

Generated headers (build/include) are not part of src/include and do not
count; an include of one (catalog/vq_type_oids.h) counts for its area only
when the header exists under src/include.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# Edges between areas kept although they close a cycle: (from, to) -> why.
ALLOWED_EDGES = {}

# Root headers allowed to include an area header: (root header, area) -> why.
ROOT_INCLUDES = {}


def strip_comments(text):
    return re.sub(r"/\*.*?\*/|//[^\n]*", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)


def headers(root):
    """(area or None for the root, path relative to src/include) of every
    header of src/include."""
    base = os.path.join(root, "src", "include")
    for directory, subdirs, files in os.walk(base):
        subdirs.sort()
        for name in sorted(files):
            if name.endswith(".h"):
                rel = os.path.relpath(os.path.join(directory, name), base).replace(os.sep, "/")
                yield (rel.split("/")[0] if "/" in rel else None), rel


def area_graph(root):
    """{area: {used area: [(header, included header)]}} and the root's
    includes of area headers [(root header, included header)]."""
    base = os.path.join(root, "src", "include")
    areas = sorted(d for d in os.listdir(base) if os.path.isdir(os.path.join(base, d)))
    graph = {a: {} for a in areas}
    root_uses = []
    for area, rel in headers(root):
        with open(os.path.join(base, rel), encoding="utf-8", errors="replace") as f:
            text = strip_comments(f.read())
        for inc in INCLUDE.findall(text):
            if "/" not in inc:
                continue
            target = inc.split("/")[0]
            if target not in graph:
                continue
            if area is None:
                root_uses.append((rel, inc))
            elif target != area:
                graph[area].setdefault(target, []).append((rel, inc))
    return graph, root_uses


def cycles(graph):
    """The strongly connected groups of more than one area, each sorted
    (Tarjan's algorithm), leaving out ALLOWED_EDGES."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph[v]):
            if (v, w) in ALLOWED_EDGES:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def check_graph(root):
    graph, root_uses = area_graph(root)
    findings = []
    for group in cycles(graph):
        members = set(group)
        edges = [f"{a} -> {b} ({graph[a][b][0][0]} includes {graph[a][b][0][1]})"
                 for a in group for b in sorted(graph[a]) if b in members and (a, b) not in ALLOWED_EDGES]
        findings.append("areas include each other in a ring: " + ", ".join(group) + "\n    " +
                        "\n    ".join(edges))
    for header, inc in root_uses:
        if (header, inc.split("/")[0]) not in ROOT_INCLUDES:
            findings.append(f"root header {header} includes the area header {inc}")
    return graph, findings


# The map of the rooms: "## name" sections with "Source:", "Headers:",
# "Tests:" and "May call:" lines; paths are written `in/backticks`.
SECTION = re.compile(r"^## (.+)$", re.M)
FIELD = re.compile(r"^(Source|Headers|Tests|May call):\s*(.*)$", re.M)
PATH = re.compile(r"`((?:src|tests|docs|scripts|bench|contrib|service|cmake)/[^`\s]*)`")


def check_architecture(root, path, graph):
    findings = []
    with open(path, encoding="utf-8") as f:
        text = f.read()
    name = os.path.relpath(path, root)
    for p in sorted(set(PATH.findall(text))):
        if not os.path.exists(os.path.join(root, p.rstrip("/"))):
            findings.append(f"{name} names {p}, which does not exist")
    named = set(PATH.findall(text))
    for top in ("src/backend", "src/include"):
        for d in sorted(os.listdir(os.path.join(root, top))):
            if os.path.isdir(os.path.join(root, top, d)) and not ({f"{top}/{d}", f"{top}/{d}/"} & named):
                findings.append(f"{name} does not name {top}/{d}/")
    starts = [m for m in SECTION.finditer(text)]
    spoken = {}
    for i, m in enumerate(starts):
        body = text[m.end():starts[i + 1].start() if i + 1 < len(starts) else len(text)]
        fields = {k: v for k, v in FIELD.findall(body)}
        if "Headers" not in fields:
            continue
        areas = {p.split("/")[2] for p in PATH.findall(fields["Headers"])
                 if p.startswith("src/include/") and len(p.split("/")) > 3 or
                 p.startswith("src/include/") and p.rstrip("/").count("/") == 2}
        areas = {a for a in areas if a in graph}
        if "May call" not in fields:
            findings.append(f"{name}: {m.group(1)} has headers but no \"May call:\" line")
            continue
        said = {w for w in re.findall(r"`?([a-z_]+)`?", fields["May call"]) if w in graph}
        if fields["May call"].strip().startswith("nothing"):
            said = set()
        uses = set()
        for a in areas:
            uses |= set(graph[a])
        uses -= areas
        for a in areas:
            spoken.setdefault(a, m.group(1))
        if said != uses:
            missing, extra = sorted(uses - said), sorted(said - uses)
            parts = []
            if missing:
                parts.append("its headers include " + ", ".join(missing) + " which the line leaves out")
            if extra:
                parts.append("the line names " + ", ".join(extra) + " which its headers do not include")
            findings.append(f"{name}: \"May call\" of {m.group(1)} disagrees with the include graph: " +
                            "; ".join(parts))
    for a in sorted(graph):
        if a not in spoken:
            findings.append(f"{name}: no subsystem's \"Headers:\" line names src/include/{a}/")
    return findings


def main(argv):
    args = argv[1:]
    architecture, show = None, False
    while args and args[0].startswith("--"):
        if args[0] == "--architecture" and len(args) > 1:
            architecture, args = args[1], args[2:]
        elif args[0] == "--print":
            show, args = True, args[1:]
        else:
            print(__doc__, file=sys.stderr)
            return 2
    if len(args) > 1:
        print(__doc__, file=sys.stderr)
        return 2
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    graph, findings = check_graph(root)
    if show:
        for a in sorted(graph):
            print(f"{a}: {' '.join(sorted(graph[a]))}")
        return 0
    if architecture:
        findings += check_architecture(root, architecture, graph)
    for f in findings:
        print(f, file=sys.stderr)
    if findings:
        print(f"{len(findings)} include graph faults", file=sys.stderr)
        return 1
    print(f"the areas' headers include one another without a ring ({len(graph)} areas)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
