"""Random small schemas and queries checked by oracles that need no other
database, on a real server over TCP.

    python3 tests/cli/query_oracle.py BUILD_DIR [--seed N] [--cases N]
                                      [--family NAME] [--no-reduce] [--all]

Four families of cases, taken in turn from one seeded generator:

- join: two tables with three nullable keys; inner, left, right, full,
  semi (EXISTS) and anti (NOT EXISTS) joins on one to three keys, some
  with an ORDER BY that sorts nulls first, some with an index and
  statistics.
- index: one table with a column for every index method (tsvector under
  GiST and GIN, int[] under GIN, ranges under GiST and SP-GiST, boxes
  under GiST, points under SP-GiST, integers under B-tree, hash and BRIN);
  predicates of the operators those indexes search, under NOT, AND and
  OR, with prefix and weighted text-search operands.
- append: UNION ALL of a table (with or without an index) and members of
  an inheritance tree (parent, child, a grandchild), under ORDER BY,
  LIMIT, min and max, directly and through a view.
- record: field selection of anonymous rows reached through VALUES, a
  scalar sub-select, an array element, a CTE and nested rows.

The oracles:

- plans: the same query under flipped planner settings (each join method,
  scan method, sort and hash aggregation turned off, collapse limits 1)
  and with every table reference behind an OFFSET 0 fence gives the same
  multiset of rows as the default plan; an error (any SQLSTATE) on one
  side only, or on a query that must run, is a finding.
- partition: for a WHERE p, the counts of p, NOT p and p IS NULL add up to
  the count of all rows, under the default plan and with index or bitmap
  scans forced.
- answer: where the answer follows from the generated data alone (the
  append and record families), the server's rows equal it, in order
  where the query orders them.

A failing case is shrunk (rows, keys, members and predicate parts removed
while it still fails) and printed as the statements and query that show
the fault: the first of each family, or every one with --all.  The last
line counts the failing cases per family.  Exits 1 when any case failed;
the fixed seed and case count of the test run are the defaults, a longer
run by hand takes another seed and --cases.
"""

import argparse
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "lib"))
import modify_server  # noqa: E402
import vqmaster_server  # noqa: E402

run = modify_server.run

DEFAULT_SEED = 149
DEFAULT_CASES = 1200
# The checks one reduction may make: a failing case shrinks within this.
REDUCE_BUDGET = 160

SETTINGS = {
    "hashjoin off": ["enable_hashjoin = off"],
    "mergejoin off": ["enable_mergejoin = off"],
    "nestloop off": ["enable_nestloop = off"],
    "merge join only": ["enable_hashjoin = off", "enable_nestloop = off"],
    "hash join only": ["enable_mergejoin = off", "enable_nestloop = off"],
    "nested loop only": ["enable_hashjoin = off", "enable_mergejoin = off"],
    "seqscan off": ["enable_seqscan = off"],
    "indexscan off": ["enable_indexscan = off"],
    "bitmapscan off": ["enable_bitmapscan = off"],
    "index scan only": ["enable_seqscan = off", "enable_bitmapscan = off"],
    "bitmap scan only": ["enable_seqscan = off", "enable_indexscan = off"],
    "sequential scan only": ["enable_indexscan = off", "enable_bitmapscan = off"],
    "sort off": ["enable_sort = off"],
    "hashagg off": ["enable_hashagg = off"],
    "collapse limits 1": ["join_collapse_limit = 1", "from_collapse_limit = 1"],
}


def with_settings(names, sql):
    sets = [s for n in names for s in SETTINGS[n]]
    return "RESET ALL; " + "".join("SET %s; " % s for s in sets) + sql


def rows_of(conn, names, sql):
    """(rows, None) or (None, 'SQLSTATE message') of the query under the named settings."""
    r = run(conn, with_settings(names, sql))
    if r.error is not None:
        return None, "%s %s" % (r.error.get("C"), r.error.get("M"))
    return r.rows, None


def multiset(rows):
    return sorted(tuple("\x00" if v is None else v for v in row) for row in rows)


def lit(v):
    if v is None:
        return "NULL"
    if isinstance(v, str):
        return "'" + v.replace("'", "''") + "'"
    return str(v)


def insert(table, cols, rows):
    if not rows:
        return []
    return ["INSERT INTO %s (%s) VALUES %s" % (table, ", ".join(cols), ", ".join(
        "(" + ", ".join(lit(v) for v in row) + ")" for row in rows))]


# ---- checks shared by the families ----

def sorted_on_first(rows, order):
    """Whether the first column is in the order (desc, nulls_first) says, as integers."""
    desc, nulls_first = order

    def key(row):
        v = row[0]
        if v is None:
            return (0 if nulls_first else 2, 0)
        return (1, -int(v) if desc else int(v))

    keys = [key(r) for r in rows]
    return keys == sorted(keys)


def plans_finding(conn, query, fenced, configs, order=None):
    """The first difference between the default plan and the other settings or the
    fence, or a result out of the order the query asks for (order: desc, nulls_first)."""
    base, err = rows_of(conn, [], query)
    if err is not None:
        return "default plan fails: %s" % err
    want = multiset(base)
    variants = [("default", query)] + [(c, query) for c in configs] + [("OFFSET 0 fences", fenced)]
    for label, sql in variants:
        names = [label] if label in SETTINGS else []
        got, err = rows_of(conn, names, sql)
        if err is not None:
            return "%s: error %s (the default plan runs)" % (label, err)
        if multiset(got) != want:
            return "%s: %d rows %s, default plan %d rows %s" % (
                label, len(got), show(got), len(base), show(base))
        if order is not None and not sorted_on_first(got, order):
            return "%s: rows out of order: %s" % (label, " ".join(
                "|".join("" if v is None else v for v in r) for r in got))
    return None


def show(rows, limit=12):
    text = " ".join("|".join("" if v is None else v for v in row) for row in sorted(
        rows, key=lambda r: tuple("" if v is None else v for v in r))[:limit])
    return "[" + text + (" ..." if len(rows) > limit else "") + "]"


def partition_finding(conn, source, pred, configs):
    """count(p) + count(NOT p) + count(p IS NULL) = count(*) under each setting."""
    parts = ["SELECT count(*) FROM %s" % source] + [
        "SELECT count(*) FROM %s WHERE %s" % (source, w) for w in
        ("(%s)" % pred, "NOT (%s)" % pred, "(%s) IS NULL" % pred)]
    for label in configs:
        names = [] if label == "default" else [label]
        counts = []
        for sql in parts:
            got, err = rows_of(conn, names, sql)
            if err is not None:
                return "partition under %s: %s: %s" % (label, sql, err)
            counts.append(int(got[0][0]))
        if counts[1] + counts[2] + counts[3] != counts[0]:
            return "partition under %s: p %d + NOT p %d + p IS NULL %d != all %d" % (
                label, counts[1], counts[2], counts[3], counts[0])
    return None


def answer_finding(conn, query, want, ordered, configs):
    for label in ["default"] + configs:
        names = [] if label == "default" else [label]
        got, err = rows_of(conn, names, query)
        if err is not None:
            return "%s: error %s (expected %s)" % (label, err, show(want))
        same = got == want if ordered else multiset(got) == multiset(want)
        if not same:
            return "%s: rows %s, expected %s" % (label, show(got), show(want))
    return None


def shrink_rows(spec, key):
    """Specs with fewer rows in spec[key]: halves, then quarters, then single rows."""
    rows = spec[key]
    n = len(rows)
    size = n // 2
    while size >= 1:
        for start in range(0, n, size):
            smaller = dict(spec)
            smaller[key] = rows[:start] + rows[start + size:]
            yield smaller
        size //= 2


# ---- join family ----

KEY_VALUES = [0, 1, 2, None]
JOIN_KINDS = ["inner", "left", "right", "full", "semi", "anti"]


def join_gen(rng):
    def table():
        return [[i + 1] + [rng.choice(KEY_VALUES) for _ in range(4)] for i in range(rng.randint(0, 7))]

    nkeys = rng.randint(1, 3)
    keys = []
    for _ in range(nkeys):
        keys.append((rng.randint(1, 3), rng.randint(1, 3)))
    kind = rng.choice(JOIN_KINDS)
    return {
        "a": table(), "b": table(), "keys": keys, "kind": kind,
        "extra": kind in ("inner", "left", "semi", "anti") and rng.random() < 0.25,
        "order": rng.choice([None, "NULLS FIRST", "NULLS LAST", "DESC NULLS FIRST"]),
        "index": rng.random() < 0.3, "analyze": rng.random() < 0.5,
        "pred": rng.choice(["a.v > 0", "b.k1 = a.k2", "b.id IS NULL", "a.k3 < b.v", "b.v = 1"]),
    }


def join_build(spec):
    cols = ["id", "k1", "k2", "k3", "v"]
    setup = ["CREATE TABLE qo_ja (id int, k1 int, k2 int, k3 int, v int)",
             "CREATE TABLE qo_jb (id int, k1 int, k2 int, k3 int, v int)"]
    setup += insert("qo_ja", cols, spec["a"]) + insert("qo_jb", cols, spec["b"])
    if spec["index"]:
        setup.append("CREATE INDEX ON qo_jb (k%d, k%d)" % (spec["keys"][0][1], spec["keys"][-1][1]))
    if spec["analyze"]:
        setup += ["ANALYZE qo_ja", "ANALYZE qo_jb"]
    on = " AND ".join("a.k%d = b.k%d" % k for k in spec["keys"])
    if spec["extra"]:
        on += " AND a.v <> b.v"

    def query(fence):
        ta = "(SELECT * FROM qo_ja OFFSET 0) a" if fence else "qo_ja a"
        tb = "(SELECT * FROM qo_jb OFFSET 0) b" if fence else "qo_jb b"
        kind = spec["kind"]
        # An ordered query shows its sort key first, for the order check.
        first = "a.k%d, " % spec["keys"][0][0] if spec["order"] else ""
        if kind in ("semi", "anti"):
            sql = "SELECT %sa.id FROM %s WHERE %sEXISTS (SELECT 1 FROM %s WHERE %s)" % (
                first, ta, "NOT " if kind == "anti" else "", tb, on)
        else:
            sql = "SELECT %sa.id, b.id FROM %s %s JOIN %s ON %s" % (first, ta, kind.upper(), tb, on)
        if spec["order"]:
            sql += " ORDER BY a.k%d %s" % (spec["keys"][0][0], spec["order"])
        return sql

    order = None
    if spec["order"]:
        order = (spec["order"].startswith("DESC"), "NULLS FIRST" in spec["order"])
    checks = [("plans", query(False), query(True),
               ["merge join only", "hash join only", "nested loop only", "collapse limits 1",
                "sort off", "seqscan off"], order)]
    if spec["kind"] in ("inner", "left", "right", "full"):
        source = "qo_ja a %s JOIN qo_jb b ON %s" % (spec["kind"].upper(), on)
        checks.append(("partition", source, spec["pred"], ["default", "merge join only", "hash join only"]))
    return setup, ["DROP TABLE IF EXISTS qo_ja, qo_jb CASCADE"], checks


def join_shrinks(spec):
    yield from shrink_rows(spec, "a")
    yield from shrink_rows(spec, "b")
    if len(spec["keys"]) > 1:
        for i in range(len(spec["keys"])):
            yield dict(spec, keys=spec["keys"][:i] + spec["keys"][i + 1:])
    for flag in ("extra", "index", "analyze"):
        if spec[flag]:
            yield dict(spec, **{flag: False})
    if spec["order"]:
        yield dict(spec, order=None)
    # Columns other than the keys do not matter unless they do: try zeroing them.
    used = {k for pair in spec["keys"] for k in pair}
    for side in ("a", "b"):
        for col in range(1, 5):
            if col not in used:
                rows = [r[:col] + [0] + r[col + 1:] for r in spec[side]]
                if rows != spec[side]:
                    yield dict(spec, **{side: rows})


# ---- index family ----

WORDS = ["fig", "apple", "kiwi", "lemon", "grape"]
PREFIXES = ["fi", "ap", "lem", "zz", "gr", "k"]


def ts_query(rng, depth):
    r = rng.random()
    if depth <= 0 or r < 0.35:
        if rng.random() < 0.3:
            return "%s:*" % rng.choice(PREFIXES)
        word = rng.choice(WORDS + ["zzz"])
        if rng.random() < 0.25:
            word += ":" + rng.choice(["A", "B", "AB", "D"])
        return word
    if r < 0.55:
        return "!" + ts_query(rng, depth - 1)
    op = rng.choice([" & ", " | "])
    return "(" + ts_query(rng, depth - 1) + op + ts_query(rng, depth - 1) + ")"


def ts_vector(rng):
    words = rng.sample(WORDS, rng.randint(0, 3))
    if rng.random() < 0.03:
        # more lexemes than an array key holds: the key is a signature
        words += ["w%d" % k for k in range(130)]
    return " ".join("%s:%d%s" % (w, i + 1, rng.choice(["A", "B", "C", ""])) for i, w in enumerate(words))


def index_row(rng, i):
    def maybe(v):
        return None if rng.random() < 0.1 else v

    lo = rng.randint(0, 9)
    x, y = rng.randint(0, 9), rng.randint(0, 9)
    return [i, maybe(ts_vector(rng)),
            maybe("{%s}" % ",".join(str(rng.randint(1, 6)) for _ in range(rng.randint(0, 3)))),
            maybe("[%d,%d)" % (lo, lo + rng.randint(0, 4))),
            maybe("(%d,%d),(%d,%d)" % (x, y, x + rng.randint(0, 3), y + rng.randint(0, 3))),
            maybe("(%d,%d)" % (rng.randint(0, 9), rng.randint(0, 9))),
            maybe(rng.randint(0, 20))]


INDEX_COLS = ["id", "tv", "ia", "r", "bx", "pt", "n"]
INDEXES = ["gist (tv)", "gin (tv)", "gin (ia)", "gist (r)", "spgist (r)", "gist (bx)", "spgist (pt)",
           "btree (n)", "hash (n)"]


def index_atom(rng):
    c = rng.randrange(9)
    if c <= 3:
        return "tv @@ '%s'::tsquery" % ts_query(rng, 3)
    if c == 4:
        s = "'{%s}'::int[]" % ",".join(str(rng.randint(1, 6)) for _ in range(rng.randint(0, 2)))
        return "ia %s %s" % (rng.choice(["@>", "&&", "<@", "="]), s)
    if c == 5:
        lo = rng.randint(0, 9)
        return "r %s int4range(%d, %d)" % (rng.choice(["&&", "@>", "<@", "<<", ">>", "-|-", "="]), lo,
                                          lo + rng.randint(0, 4))
    if c == 6:
        x, y = rng.randint(0, 9), rng.randint(0, 9)
        return "bx %s box '(%d,%d),(%d,%d)'" % (rng.choice(["&&", "@>", "<@", "<<", "&<", "~="]), x, y,
                                              x + rng.randint(0, 4), y + rng.randint(0, 4))
    if c == 7:
        x, y = rng.randint(0, 9), rng.randint(0, 9)
        if rng.random() < 0.5:
            return "pt <@ box '(%d,%d),(%d,%d)'" % (x, y, x + rng.randint(0, 5), y + rng.randint(0, 5))
        return "pt %s point '(%d,%d)'" % (rng.choice(["<<", ">>", "~=", "<^", ">^"]), x, y)
    return "n %s %d" % (rng.choice(["=", "<", ">=", "<>"]), rng.randint(0, 20))


def index_pred(rng, depth):
    """A predicate tree: ('atom', text), ('not', t), ('and'|'or', l, r)."""
    r = rng.random()
    if depth <= 0 or r < 0.4:
        return ("atom", index_atom(rng))
    if r < 0.65:
        return ("not", index_pred(rng, depth - 1))
    return (rng.choice(["and", "or"]), index_pred(rng, depth - 1), index_pred(rng, depth - 1))


def pred_text(p):
    if p[0] == "atom":
        return p[1]
    if p[0] == "not":
        return "NOT (%s)" % pred_text(p[1])
    return "(%s %s %s)" % (pred_text(p[1]), p[0].upper(), pred_text(p[2]))


def pred_shrinks(p):
    """Smaller predicates: a subtree in place of the whole, recursively."""
    if p[0] == "not":
        yield p[1]
        for q in pred_shrinks(p[1]):
            yield ("not", q)
    elif p[0] in ("and", "or"):
        yield p[1]
        yield p[2]
        for q in pred_shrinks(p[1]):
            yield (p[0], q, p[2])
        for q in pred_shrinks(p[2]):
            yield (p[0], p[1], q)
    elif p[1].startswith("tv @@"):
        # A text-search query shrinks inside its literal the same way.
        q = p[1][len("tv @@ '"):-len("'::tsquery")]
        for smaller in ts_query_shrinks(q):
            yield ("atom", "tv @@ '%s'::tsquery" % smaller)


def ts_query_shrinks(q):
    """Shorter queries: each parenthesized group or negation replaced by one of its parts."""
    depth = 0
    for i, ch in enumerate(q):
        if ch == "(":
            depth += 1
            if depth == 1:
                start = i
        elif ch == ")":
            depth -= 1
            if depth == 0:
                inner = q[start + 1:i]
                for part in split_top(inner):
                    yield q[:start] + part + q[i + 1:]
    if q.startswith("!") and len(q) > 1:
        yield q[1:]


def split_top(q):
    depth = 0
    for i, ch in enumerate(q):
        depth += ch == "("
        depth -= ch == ")"
        if depth == 0 and q[i:i + 3] in (" & ", " | "):
            return [q[:i], q[i + 3:]]
    return []


def index_gen(rng):
    # Some tables span pages, so that inner keys (signatures, unions) are searched too.
    count = rng.randint(400, 500) if rng.random() < 0.05 else rng.randint(20, 60)
    return {"rows": [index_row(rng, i + 1) for i in range(count)],
            "indexes": [ix for ix in INDEXES if rng.random() < 0.6] or ["gist (tv)"],
            "pred": index_pred(rng, 2)}


def index_build(spec):
    setup = ["CREATE TABLE qo_ix (id int, tv tsvector, ia int[], r int4range, bx box, pt point, n int)"]
    setup += insert("qo_ix", INDEX_COLS, spec["rows"])
    setup += ["CREATE INDEX ON qo_ix USING %s" % ix for ix in spec["indexes"]]
    setup.append("ANALYZE qo_ix")
    pred = pred_text(spec["pred"])
    query = "SELECT id FROM %s WHERE %s"
    checks = [("plans", query % ("qo_ix", pred), query % ("(SELECT * FROM qo_ix OFFSET 0) s", pred),
               ["index scan only", "bitmap scan only", "sequential scan only"]),
              ("partition", "qo_ix", pred, ["default", "index scan only", "bitmap scan only"])]
    return setup, ["DROP TABLE IF EXISTS qo_ix CASCADE"], checks


def index_shrinks(spec):
    for p in pred_shrinks(spec["pred"]):
        yield dict(spec, pred=p)
    yield from shrink_rows(spec, "rows")
    if len(spec["indexes"]) > 1:
        for i in range(len(spec["indexes"])):
            yield dict(spec, indexes=spec["indexes"][:i] + spec["indexes"][i + 1:])


# ---- append family ----

# Members of the UNION ALL and the tables whose rows each one reads.
MEMBERS = {
    "qo_t": ["qo_t"], "qo_p": ["qo_p", "qo_c1", "qo_c2", "qo_g"], "ONLY qo_p": ["qo_p"],
    "qo_c1": ["qo_c1", "qo_g"], "qo_c2": ["qo_c2"],
}
APPEND_TABLES = ["qo_t", "qo_p", "qo_c1", "qo_c2", "qo_g"]
APPEND_DDL = {"qo_t": "(a int)", "qo_p": "(a int)", "qo_c1": "() INHERITS (qo_p)",
              "qo_c2": "() INHERITS (qo_p)", "qo_g": "() INHERITS (qo_c1)"}


def append_gen(rng):
    def vals():
        return [rng.choice([None] + list(range(8))) for _ in range(rng.randint(0, 4))]

    members = [rng.choice(list(MEMBERS)) for _ in range(rng.randint(2, 3))]
    if "qo_t" not in members and rng.random() < 0.7:
        members[0] = "qo_t"
    return {"rows": {t: vals() for t in APPEND_TABLES}, "members": members, "omit": [],
            "index": [t for t in APPEND_TABLES if rng.random() < 0.5],
            "shape": rng.choice(["order", "order", "limit", "max", "min", "view"]),
            "desc": rng.random() < 0.3, "limit": rng.randint(1, 4), "analyze": rng.random() < 0.5}


def append_build(spec):
    tables = [t for t in APPEND_TABLES if t not in spec["omit"]]
    setup = ["CREATE TABLE %s %s" % (t, APPEND_DDL[t]) for t in tables]
    for t in tables:
        setup += insert(t, ["a"], [[v] for v in spec["rows"][t]])
    setup += ["CREATE INDEX ON %s (a)" % t for t in spec["index"] if t in tables]
    if spec["analyze"]:
        setup += ["ANALYZE %s" % t for t in tables]
    union = " UNION ALL ".join("SELECT a FROM %s" % m for m in spec["members"])
    values = [v for m in spec["members"] for t in MEMBERS[m] if t in tables for v in spec["rows"][t]]
    desc = spec["desc"]
    ordered = sorted(values, key=lambda v: (v is None, v if v is not None else 0), reverse=desc)
    order = " ORDER BY a DESC" if desc else " ORDER BY a"
    shape = spec["shape"]
    drop = ["DROP VIEW IF EXISTS qo_u", "DROP TABLE IF EXISTS qo_t, qo_p CASCADE"]
    if shape in ("max", "min"):
        present = [v for v in values if v is not None]
        got = (max if shape == "max" else min)(present) if present else None
        query = "SELECT %s(a) FROM (%s) u" % (shape, union)
        want, is_ordered = [[None if got is None else str(got)]], True
    else:
        source = "(%s) u" % union
        if shape == "view":
            setup.append("CREATE VIEW qo_u AS " + union)
            source = "qo_u"
        query = "SELECT a FROM %s%s" % (source, order)
        want_vals = ordered
        if shape in ("limit", "view"):
            query += " LIMIT %d" % spec["limit"]
            want_vals = ordered[:spec["limit"]]
        want, is_ordered = [[None if v is None else str(v)] for v in want_vals], True
    configs = ["sort off", "seqscan off", "indexscan off", "hashagg off"]
    return setup, drop, [("answer", query, want, is_ordered, configs)]


def append_shrinks(spec):
    # A table no member names and no table inherits from may go.
    for t in ("qo_g", "qo_c2", "qo_t"):
        if t not in spec["omit"] and t not in spec["members"]:
            yield dict(spec, omit=spec["omit"] + [t])
    if len(spec["members"]) > 2:
        for i in range(len(spec["members"])):
            yield dict(spec, members=spec["members"][:i] + spec["members"][i + 1:])
    for t in APPEND_TABLES:
        if spec["rows"][t]:
            yield dict(spec, rows=dict(spec["rows"], **{t: []}))
            for i in range(len(spec["rows"][t])):
                yield dict(spec, rows=dict(spec["rows"], **{t: spec["rows"][t][:i] + spec["rows"][t][i + 1:]}))
    for i in range(len(spec["index"])):
        yield dict(spec, index=spec["index"][:i] + spec["index"][i + 1:])
    if spec["analyze"]:
        yield dict(spec, analyze=False)
    if spec["desc"]:
        yield dict(spec, desc=False)
    if spec["shape"] in ("limit", "view", "max", "min"):
        yield dict(spec, shape="order")


# ---- record family ----

def record_value(rng, depth):
    """A row value as a list of fields; a field is an int, a letter or a nested row."""
    fields = []
    for _ in range(rng.randint(1, 3)):
        r = rng.random()
        if depth > 0 and r < 0.35:
            fields.append(record_value(rng, depth - 1))
        elif r < 0.7:
            fields.append(rng.randint(0, 99))
        else:
            fields.append(rng.choice("abcdvz"))
    return fields


def row_sql(fields):
    return "ROW(%s)" % ", ".join(row_sql(f) if isinstance(f, list) else lit(f) for f in fields)


def record_gen(rng):
    value = record_value(rng, 2)
    path = []
    v = value
    while isinstance(v, list):
        i = rng.randrange(len(v))
        path.append(i + 1)
        v = v[i]
    return {"value": value, "path": path,
            "via": rng.choice(["values", "subselect", "array", "subquery", "cte", "direct"])}


def record_build(spec):
    def select(expr):
        for n in spec["path"]:
            expr = "(%s).f%d" % (expr, n)
        return expr

    leaf = spec["value"]
    for n in spec["path"]:
        leaf = leaf[n - 1]
    row, via = row_sql(spec["value"]), spec["via"]
    if via == "values":
        query = "SELECT %s FROM (VALUES (%s)) v(r)" % (select("v.r"), row)
    elif via == "subselect":
        query = "SELECT %s FROM (SELECT (SELECT %s) AS x) s" % (select("x"), row)
    elif via == "array":
        query = "SELECT %s" % select("(ARRAY[%s])[1]" % row)
    elif via == "subquery":
        query = "SELECT %s FROM (SELECT %s AS r) s" % (select("s.r"), row)
    elif via == "cte":
        query = "WITH w AS (SELECT %s AS r) SELECT %s FROM w" % (row, select("w.r"))
    else:
        query = "SELECT %s" % select(row)
    return [], [], [("answer", query, [[str(leaf)]], True, ["collapse limits 1"])]


def record_shrinks(spec):
    """The row with the fields off the path dropped at one level, or a shorter path."""
    def pruned(fields, path):
        i = path[0] - 1
        if len(fields) > 1:
            yield [fields[i]], [1] + path[1:]
        if len(path) > 1:
            for inner, rest in pruned(fields[i], path[1:]):
                yield fields[:i] + [inner] + fields[i + 1:], [path[0]] + rest
        for j, f in enumerate(fields):
            if j != i and isinstance(f, list):
                yield fields[:j] + [0] + fields[j + 1:], path

    for value, path in pruned(spec["value"], spec["path"]):
        yield dict(spec, value=value, path=path)
    if len(spec["path"]) > 1:
        # The nested row on the path as the whole value.
        yield dict(spec, value=spec["value"][spec["path"][0] - 1], path=spec["path"][1:])
    if spec["via"] != "direct":
        yield dict(spec, via="direct")


FAMILIES = {
    "join": (join_gen, join_build, join_shrinks),
    "index": (index_gen, index_build, index_shrinks),
    "append": (append_gen, append_build, append_shrinks),
    "record": (record_gen, record_build, record_shrinks),
}


# ---- running cases ----

def statement_text(setup, checks):
    lines = ["%s;" % s for s in setup]
    for c in checks:
        if c[0] == "plans":
            lines.append("-- plans: %s;" % c[1])
        elif c[0] == "partition":
            lines.append("-- partition: SELECT count(*) FROM %s WHERE %s;" % (c[1], c[2]))
        else:
            lines.append("-- answer: %s;" % c[1])
    return lines


def case_finding(conn, family, spec):
    """The first finding of the case, with the statements that show it; None when it passes."""
    setup, drop, checks = FAMILIES[family][1](spec)
    if drop:
        run(conn, "RESET ALL; " + "; ".join(drop))
    if setup:
        r = run(conn, "; ".join(setup))
        if r.error is not None:
            return "setup failed: %s %s" % (r.error.get("C"), r.error.get("M")), setup, None
    try:
        for c in checks:
            if c[0] == "plans":
                f = plans_finding(conn, c[1], c[2], c[3], c[4] if len(c) > 4 else None)
            elif c[0] == "partition":
                f = partition_finding(conn, c[1], c[2], c[3])
            else:
                f = answer_finding(conn, c[1], c[2], c[3], c[4])
            if f is not None:
                return f, setup, c
    finally:
        if drop:
            run(conn, "RESET ALL; " + "; ".join(drop))
    return None


def reduce_case(conn, family, spec):
    """Shrinks a failing spec while it still fails, within the budget of checks."""
    budget = REDUCE_BUDGET
    progress = True
    while progress and budget > 0:
        progress = False
        for smaller in FAMILIES[family][2](spec):
            budget -= 1
            if case_finding(conn, family, smaller) is not None:
                spec = smaller
                progress = True
                break
            if budget <= 0:
                break
    return spec


def oracle_cases(args):
    def body(srv):
        conn = srv.connect()
        rng = random.Random(args.seed)
        names = [args.family] if args.family else list(FAMILIES)
        found = {n: 0 for n in names}
        ran = {n: 0 for n in names}
        for i in range(args.cases):
            family = names[i % len(names)]
            spec = FAMILIES[family][0](rng)
            ran[family] += 1
            result = case_finding(conn, family, spec)
            if result is None:
                continue
            found[family] += 1
            if found[family] > 1 and not args.all:
                continue
            if not args.no_reduce:
                spec = reduce_case(conn, family, spec)
                result = case_finding(conn, family, spec) or result
            finding, setup, check = result
            lines = statement_text(setup, [check] if check else [])
            vqmaster_server.fail("%s case %d (seed %d): %s\n    %s" % (
                family, i, args.seed, finding, "\n    ".join(lines)))
        print("query oracle, seed %d: %s" % (args.seed, ", ".join(
            "%s %d of %d failed" % (n, found[n], ran[n]) for n in names)))
        conn.close()

    return body


def main():
    parser = argparse.ArgumentParser(description="random queries checked by oracles")
    parser.add_argument("build")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--cases", type=int, default=DEFAULT_CASES)
    parser.add_argument("--family", choices=sorted(FAMILIES))
    parser.add_argument("--no-reduce", action="store_true", help="print failing cases as generated")
    parser.add_argument("--all", action="store_true", help="print every failing case, not one per family")
    args = parser.parse_args()
    return vqmaster_server.run_on_one_server("query oracle", [oracle_cases(args)])


if __name__ == "__main__":
    sys.exit(main())
