#!/usr/bin/env python3
"""Checks the include graph of the headers of src/include.

An area is a top-level folder of src/include (access, storage, utils, ...);
the headers at the top of src/include (c.h, fmgr.h, vortaq.h, ...) are the
root.  Area A uses area B when a header of A includes a header of B,
directly.  This check reports:

  - a cycle among the areas (A uses B and B, through any areas, uses A),
    leaving out the edges ALLOWED_EDGES keeps, each with its reason and
    the number of includes it may hold (no more, and no fewer; an entry
    that closes no ring any more must go);
  - a root header that includes an area header, other than the ones
    ROOT_INCLUDES lists with their reason (an entry no include needs must
    go): the root is what every area stands on, so it uses none of them;
  - the map of the rooms, docs/architecture.md, against the tree: it
    names every top-level folder of src/backend and src/include, each path
    it names exists, every area is named on some subsystem's "Headers:"
    line, and the "Headers include:" line of each subsystem names exactly the
    areas that the headers of its "Headers:" areas include (what its
    headers include, not what its .cpp files may include).

    scripts/check_include_graph.py [ROOT]           (default: this repository)
    scripts/check_include_graph.py --print [ROOT]   (the area graph)

An include counts by its folder, whether the header is in src/include or
generated into build/include (catalog/vq_type_oids.h is catalog's).
"""

import os
import re
import sys

# Both forms count: "area/x.h" (also written relative to the including
# header, "../area/x.h") and <area/x.h>, which the compiler finds on the
# same include path.
INCLUDE = re.compile(r'^\s*#\s*include\s+(?:"([^"]+)"|<([^>]+)>)', re.M)

# Edges between areas kept although they close a ring, each with the number
# of includes it holds today and why it is kept: an edge with more includes
# than its count fails (the ring may not grow), and one with fewer asks for
# its count to be lowered (so the list stays exact).  Each one closes a
# ring; without them the area graph is acyclic, and no new edge may close
# another.
ALLOWED_EDGES = {
    # utils holds both what every area stands on (palloc.h, elog.h,
    # memutils.h over nodes/memnodes.h) and the caches and stores that sit
    # on top of access and storage (rel.h, catcache.h, relcache.h,
    # snapshot.h, tqual.h, tuplestore.h, portal.h): the two halves are one
    # area until the upper one moves out, which moves headers that most of
    # the tree includes
    ("utils", "nodes"): (14, "memory contexts are nodes (nodes/memnodes.h); lists in cache entries"),
    ("utils", "storage"): (5, "snapshots, visibility and relation entries hold buffers, pages, TIDs, spinlocks"),
    ("utils", "access"): (28, "cache entries and tuple stores hold tuples, descriptors and scan keys by value"),
    ("utils", "catalog"): (2, "the relation entry holds its vq_class row; the cache list is generated from "
                              "the catalog data (catalog/vq_syscache_table.h)"),
    ("utils", "tcop"): (1, "a portal holds its query description by value (utils/portal.h)"),
    # the executor's state nodes live in nodes/execnodes.h and hold tuple
    # headers and descriptors by value
    ("nodes", "access"): (2, "nodes/execnodes.h holds tuple headers and descriptors by value"),
    # the log position type lives in access/xlogdefs.h, below which the
    # buffer and process headers would have to sit
    ("storage", "access"): (4, "pages, buffers and processes carry log positions (access/xlogdefs.h)"),
    # row layouts the catalog area owns that access formats need
    ("access", "catalog"): (3, "tuple descriptors hold vq_attribute rows; the log holds checkpoint records"),
    ("access", "vqmaster"): (1, "heap_getnext counts its rows inline through vqmaster/vqstat.h"),
}

# Root headers allowed to include an area header: (root header, area) -> why.
ROOT_INCLUDES = {
    ("vortaq.h", "utils"): "the prelude every backend file includes first: errors and memory (elog.h, palloc.h)",
    ("vortaq.h", "nodes"): "the prelude: Node and NodeTag, which every area passes around",
    ("funcapi.h", "access"): "set-returning and composite-returning routines build tuples from descriptors",
    ("funcapi.h", "executor"): "their result information (executor/setresult.h)",
    ("funcapi.h", "nodes"): "the lists their argument descriptions return",
    ("windowapi.h", "nodes"): "window routines are handed a node (the window object) and test its tag",
}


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


def resolve(base, rel, inc):
    """The path under src/include that a quoted include of the header rel
    names: the compiler looks beside the including header first, then on
    the include path.  None for a path that leaves src/include."""
    beside = os.path.normpath(os.path.join(os.path.dirname(rel), inc)).replace(os.sep, "/")
    if inc.startswith("."):
        return None if beside.startswith("../") else beside
    if os.path.exists(os.path.join(base, beside)):
        return beside
    return inc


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
        for quoted, angled in INCLUDE.findall(text):
            inc = resolve(base, rel, quoted) if quoted else angled
            if inc is None or "/" not in inc:
                continue
            target = inc.split("/")[0]
            if target not in graph:
                continue
            if area is None:
                root_uses.append((rel, inc))
            elif target != area:
                graph[area].setdefault(target, []).append((rel, inc))
    return graph, root_uses


def cycles(graph, allowed=None):
    """The strongly connected groups of more than one area, each sorted
    (Tarjan's algorithm), leaving out the allowed edges (ALLOWED_EDGES)."""
    allowed = ALLOWED_EDGES if allowed is None else allowed
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph[v]):
            if (v, w) in allowed:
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
    for (a, b), (count, why) in sorted(ALLOWED_EDGES.items()):
        if a not in graph or b not in graph:
            continue			# a tree without these areas
        have = len(graph.get(a, {}).get(b, []))
        if have > count:
            findings.append(f"the kept edge {a} -> {b} holds {have} includes, more than its {count} "
                            f"({why}): " + "; ".join(f"{h} includes {i}" for h, i in graph[a][b]))
        elif have < count:
            findings.append(f"the kept edge {a} -> {b} holds {have} includes now: lower its count "
                            f"from {count} in ALLOWED_EDGES" + (" (or drop it)" if have == 0 else ""))
    for edge in sorted(ALLOWED_EDGES):
        # a kept edge that no longer closes a ring is an ordinary edge
        if edge[0] in graph and edge[1] in graph[edge[0]]:
            others = {e: v for e, v in ALLOWED_EDGES.items() if e != edge}
            if not cycles(graph, others):
                findings.append(f"the kept edge {edge[0]} -> {edge[1]} closes no ring: drop it from ALLOWED_EDGES")
    for group in cycles(graph):
        members = set(group)
        edges = [f"{a} -> {b} ({graph[a][b][0][0]} includes {graph[a][b][0][1]})"
                 for a in group for b in sorted(graph[a]) if b in members and (a, b) not in ALLOWED_EDGES]
        findings.append("areas include each other in a ring: " + ", ".join(group) + "\n    " +
                        "\n    ".join(edges))
    for header, inc in root_uses:
        if (header, inc.split("/")[0]) not in ROOT_INCLUDES:
            findings.append(f"root header {header} includes the area header {inc}")
    used = {(h, i.split("/")[0]) for h, i in root_uses}
    base = os.path.join(root, "src", "include")
    for header, area in sorted(ROOT_INCLUDES):
        if os.path.exists(os.path.join(base, header)) and (header, area) not in used:
            findings.append(f"root header {header} includes no {area} header now: drop it from ROOT_INCLUDES")
    return graph, findings


# The map of the rooms: "## name" sections with "Source:", "Headers:",
# "Tests:" and "Headers include:" lines; paths are written `in/backticks`.
SECTION = re.compile(r"^## (.+)$", re.M)
FIELD = re.compile(r"^(Source|Headers|Tests|Headers include):\s*(.*)$", re.M)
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
        if "Headers include" not in fields:
            findings.append(f"{name}: {m.group(1)} has headers but no \"Headers include:\" line")
            continue
        said = {w for w in re.findall(r"`?([a-z_]+)`?", fields["Headers include"]) if w in graph}
        if fields["Headers include"].strip().startswith("nothing"):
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
            findings.append(f"{name}: \"Headers include\" of {m.group(1)} disagrees with the include graph: " +
                            "; ".join(parts))
    for a in sorted(graph):
        if a not in spoken:
            findings.append(f"{name}: no subsystem's \"Headers:\" line names src/include/{a}/")
    return findings


def main(argv):
    args = argv[1:]
    show = bool(args) and args[0] == "--print"
    if show:
        args = args[1:]
    if len(args) > 1 or (args and args[0].startswith("-")):
        print(__doc__, file=sys.stderr)
        return 2
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    graph, findings = check_graph(root)
    if show:
        for a in sorted(graph):
            print(f"{a}: {' '.join(sorted(graph[a]))}")
        return 0
    architecture = os.path.join(root, "docs", "architecture.md")
    if os.path.exists(architecture):
        findings += check_architecture(root, architecture, graph)
    else:
        findings.append("docs/architecture.md is missing")
    for f in findings:
        print(f, file=sys.stderr)
    if findings:
        print(f"{len(findings)} include graph faults", file=sys.stderr)
        return 1
    print(f"the areas' headers include one another without a ring ({len(graph)} areas, "
          f"{len(ALLOWED_EDGES)} kept edges), and docs/architecture.md agrees with the tree")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
