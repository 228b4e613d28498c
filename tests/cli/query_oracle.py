"""Random small schemas and queries checked by oracles that need no other
database, on a real server over TCP.

    python3 tests/cli/query_oracle.py BUILD_DIR [--seed N] [--cases N]
                                      [--family NAME] [--no-reduce] [--all]

Five families of cases, taken in turn from one seeded generator:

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
- record: fields of anonymous rows (untyped literals among them) reached
  through VALUES (also beside rows of typed literals), a scalar sub-select,
  an array element, a CTE, UNION, UNION ALL, INTERSECT, a view, a function
  returning record and nested rows, selected bare, compared, concatenated,
  handed to functions and typed (vq_typeof); members of a UNION ALL whose
  rows differ in the types of a row's fields on the way are refused.
- stats: one table with a column of a generated type (integers, floats,
  text, dates) and expression indexes of every method over it (arrays under
  GIN and B-tree, sums under B-tree and hash, ranges under GiST and
  SP-GiST, text-search vectors); ANALYZE, then column type changes that
  commit, roll back or go back to a savepoint (with a column added), each
  followed by ANALYZE or VACUUM ANALYZE.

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
  where the query orders them; a query that must be refused is, with its
  SQLSTATE.
- statistics: what ANALYZE kept of each index expression (the table is
  sampled whole) is exact: the null fraction and the frequency of every
  most common value and of every most common array element; the statements
  between the checks run without an error.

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
DEFAULT_CASES = 1500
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


def refusal_finding(conn, query, sqlstates):
    """The query is refused, with one of those SQLSTATEs."""
    r = run(conn, "RESET ALL; " + query)
    if r.error is None:
        return "answered %s (expected an error %s)" % (show(r.rows), " or ".join(sqlstates))
    if r.error.get("C") not in sqlstates:
        return "error %s %s (expected %s)" % (r.error.get("C"), r.error.get("M"), " or ".join(sqlstates))
    return None


def run_finding(conn, statements):
    """Each statement runs without an error; an error ends an open transaction."""
    for sql in statements:
        r = run(conn, sql)
        if r.error is not None:
            run(conn, "ROLLBACK")
            return "%s: %s %s" % (sql, r.error.get("C"), r.error.get("M"))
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


RECORD_VIAS = ["values", "subselect", "array", "subquery", "cte", "direct", "union", "union_all", "intersect",
               "view", "function", "values_mixed", "union_typed", "union_mixed"]
# What is done with the field: (expression, answer) from the field's SQL and its value.
RECORD_USES = ["bare", "typeof", "equal", "less", "concat", "func", "in"]


def record_use(use, expr, leaf):
    text = isinstance(leaf, str)
    if use == "typeof":
        return "vq_typeof(%s)" % expr, "text" if text else "integer"
    if use == "equal":
        return "%s = %s" % (expr, lit(leaf)), "t"
    if use == "less":
        return "%s < %s" % (expr, lit("zz" if text else leaf + 1)), "t"
    if use == "concat":
        return "%s || 'x'" % expr, "%sx" % leaf
    if use == "func":
        return ("upper(%s)" % expr, leaf.upper()) if text else ("abs(%s)" % expr, str(leaf))
    if use == "in":
        return "%s IN (%s, %s)" % (expr, lit(leaf), lit("q" if text else leaf + 7)), "t"
    return expr, str(leaf)


def record_gen(rng):
    via = rng.choice(RECORD_VIAS)
    # A function's row is declared column by column: no nested rows there.
    value = record_value(rng, 0 if via == "function" else 2)
    path = []
    v = value
    while isinstance(v, list):
        i = rng.randrange(len(v))
        path.append(i + 1)
        v = v[i]
    return {"value": value, "path": path, "via": via, "use": rng.choice(RECORD_USES)}


def typed_row_sql(fields, numeric=False):
    """The row with its letters typed text, and its integers made numeric when asked."""
    def one(f):
        if isinstance(f, list):
            return typed_row_sql(f, numeric)
        if isinstance(f, str):
            return "%s::text" % lit(f)
        return "%d.5" % f if numeric else str(f)
    return "ROW(%s)" % ", ".join(one(f) for f in fields)


def record_build(spec):
    def select(expr):
        for n in spec["path"]:
            expr = "(%s).f%d" % (expr, n)
        return expr

    leaf = spec["value"]
    for n in spec["path"]:
        leaf = leaf[n - 1]
    row, via = row_sql(spec["value"]), spec["via"]
    use = spec.get("use", "bare")
    setup, drop = [], []
    rows = 1
    if via == "values":
        query = "SELECT %%s FROM (VALUES (%s)) v(r)" % row
        field = select("v.r")
    elif via == "subselect":
        query = "SELECT %%s FROM (SELECT (SELECT %s) AS x) s" % row
        field = select("x")
    elif via == "array":
        query, field = "SELECT %s", select("(ARRAY[%s])[1]" % row)
    elif via == "subquery":
        query = "SELECT %%s FROM (SELECT %s AS r) s" % row
        field = select("s.r")
    elif via == "cte":
        query = "WITH w AS (SELECT %s AS r) SELECT %%s FROM w" % row
        field = select("w.r")
    elif via in ("union", "union_all", "intersect"):
        op = {"union": "UNION", "union_all": "UNION ALL", "intersect": "INTERSECT"}[via]
        query = "SELECT %%s FROM (SELECT %s AS r %s SELECT %s) s" % (row, op, row)
        field = select("s.r")
        rows = 2 if via == "union_all" else 1
    elif via in ("union_typed", "union_mixed"):
        other = typed_row_sql(spec["value"], numeric=via == "union_mixed")
        query = "SELECT %%s FROM (SELECT %s AS r UNION ALL SELECT %s) s" % (row, other)
        field = select("s.r")
        rows = 2
    elif via == "values_mixed":
        query = "SELECT %%s FROM (VALUES (1, %s), (2, %s)) v(k, r) WHERE k = 1" % (row, typed_row_sql(spec["value"]))
        field = select("v.r")
    elif via == "view":
        setup = ["CREATE VIEW qo_rv AS SELECT %s AS f FROM (SELECT %s AS r) s" % (select("s.r"), row)]
        drop = ["DROP VIEW IF EXISTS qo_rv"]
        query, field = "SELECT %s FROM qo_rv", "f"
    elif via == "function":
        columns = ", ".join("c%d %s" % (i + 1, "text" if isinstance(f, str) else "int")
                            for i, f in enumerate(spec["value"]))
        setup = ["CREATE FUNCTION qo_rf() RETURNS record LANGUAGE sql AS $$ SELECT %s $$" % row]
        drop = ["DROP FUNCTION IF EXISTS qo_rf()"]
        query, field = "SELECT %%s FROM qo_rf() AS t(%s)" % columns, "t.c%d" % spec["path"][0]
    else:
        query, field = "SELECT %s", select(row)
    expr, want = record_use(use, field, leaf)
    query = query % expr
    if via == "union_mixed":
        # The members' rows differ where a row on the path has an integer: its fields cannot be named.
        rows_on_path = [spec["value"]]
        for n in spec["path"][:-1]:
            rows_on_path.append(rows_on_path[-1][n - 1])
        if any(isinstance(f, int) for r in rows_on_path for f in r):
            # A row column whose shape is unknown (42809), a field of a row of unknown shape (42703).
            return setup, drop, [("refuse", query, ("42809", "42703"))]
    return setup, drop, [("answer", query, [[want]] * rows, rows == 1, ["collapse limits 1"])]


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
    if spec.get("use", "bare") != "bare":
        yield dict(spec, use="bare")


# ---- statistics family ----

# Per group of element types: the types a column v may have (it changes
# among them), its values, and index expressions valid for all of them
# (w an int column): method, expression, predicate over it, whether the
# expression is an array (whose element statistics can be checked).
STAT_GROUPS = {
    "num": (["smallint", "int", "bigint", "numeric"], lambda k: str(k), [
        ("gin", "ARRAY[v]", "ARRAY[v] @> '{5}'", True),
        ("gin", "ARRAY[v, w]", "ARRAY[v, w] && '{2,7}'", True),
        ("btree", "ARRAY[v]", "ARRAY[v] < '{4}'", True),
        ("btree", "v + w", "v + w = 6", False),
        ("hash", "v + w", "v + w = 5", False),
        ("gist", "numrange(v, v + w, '[]')", "numrange(v, v + w, '[]') @> 5::numeric", False),
        ("spgist", "numrange(v, v + w, '[]')", "numrange(v, v + w, '[]') && numrange(2, 3)", False)]),
    "float": (["float8", "float4", "numeric"], lambda k: "%d.25" % k, [
        ("gin", "ARRAY[v]", "ARRAY[v] @> '{5.25}'", True),
        ("btree", "ARRAY[v]", "ARRAY[v] >= '{7.25}'", True),
        ("hash", "v + w", "v + w = 6.25", False)]),
    "text": (["text", "varchar(20)"], lambda k: "w%d" % k, [
        ("gin", "ARRAY[v]", "ARRAY[v] @> '{w3}'", True),
        ("gin", "to_tsvector('simple', v)", "to_tsvector('simple', v) @@ 'w4'::tsquery", False),
        ("gist", "to_tsvector('simple', v)", "to_tsvector('simple', v) @@ 'w2 | w5'::tsquery", False),
        ("btree", "v || 'x'", "v || 'x' < 'w3x'", False),
        ("hash", "v || 'y'", "v || 'y' = 'w1y'", False),
        ("spgist", "v || 'z'", "v || 'z' = 'w6z'", False)]),
    "date": (["date", "timestamp"], lambda k: "2020-01-%02d" % (k + 1), [
        ("gin", "ARRAY[v]", "ARRAY[v] && '{2020-01-03,2020-01-05}'", True),
        ("btree", "ARRAY[v]", "ARRAY[v] > '{2020-01-08}'", True),
        ("hash", "COALESCE(v, '2020-01-01')", "COALESCE(v, '2020-01-01') = '2020-01-04'", False),
        ("gist", "tsrange(v, v + interval '1 day')", "tsrange(v, v + interval '1 day') @> timestamp '2020-01-03 12:00'", False),
        ("spgist", "tsrange(v, v + interval '2 days')", "tsrange(v, v + interval '2 days') && tsrange('2020-01-02', '2020-01-03')", False)]),
}


def stats_gen(rng):
    group = rng.choice(sorted(STAT_GROUPS))
    types, _, exprs = STAT_GROUPS[group]
    steps = []
    for _ in range(rng.randint(1, 2)):
        steps.append((rng.choice(["commit", "commit", "rollback", "savepoint"]), rng.choice(types), rng.choice(types)))
    domain = rng.randint(1, 12)
    return {"group": group, "type": rng.choice(types),
            "rows": [[i + 1, None if rng.random() < 0.1 else rng.randrange(domain), rng.randrange(6)]
                     for i in range(rng.randint(10, 150))],
            "indexes": sorted(rng.sample(range(len(exprs)), rng.randint(1, min(4, len(exprs))))),
            "steps": steps, "pred": rng.randrange(len(exprs))}


def stats_build(spec):
    types, value, exprs = STAT_GROUPS[spec["group"]]
    setup = ["CREATE TABLE qo_st (id int, v %s, w int)" % spec["type"]]
    setup += insert("qo_st", ["id", "v", "w"], [[i, None if v is None else value(v), w] for i, v, w in spec["rows"]])
    indexes = []
    for n in spec["indexes"]:
        method, expr, _, is_array = exprs[n]
        setup.append("CREATE INDEX qo_st_%d ON qo_st USING %s ((%s))" % (n, method, expr))
        indexes.append(("qo_st_%d" % n, expr, is_array))
    setup.append("ANALYZE qo_st")
    pred = exprs[spec["pred"]][2]
    query = "SELECT id FROM %s WHERE " + pred
    observe = [("stats", "qo_st", indexes),
               ("plans", query % "qo_st", query % "(SELECT * FROM qo_st OFFSET 0) s",
                ["index scan only", "bitmap scan only", "sequential scan only"])]
    checks = list(observe)
    for mode, first, second in spec["steps"]:
        alter = "ALTER TABLE qo_st ALTER COLUMN v TYPE %s"
        if mode == "commit":
            run_steps = [alter % first, "ANALYZE qo_st"]
        elif mode == "rollback":
            run_steps = ["BEGIN", alter % first, "ANALYZE qo_st", "ROLLBACK", "ANALYZE qo_st"]
        else:
            run_steps = ["BEGIN", "SAVEPOINT a", alter % first, "ALTER TABLE qo_st ADD COLUMN x int DEFAULT 7",
                         "ANALYZE qo_st", "ROLLBACK TO SAVEPOINT a", alter % second, "COMMIT",
                         "VACUUM ANALYZE qo_st"]
        checks.append(("run", run_steps))
        checks += observe
    return setup, ["DROP TABLE IF EXISTS qo_st CASCADE"], checks


def stats_finding(conn, table, indexes):
    """The statistics ANALYZE kept of each index's expression say what the
    data say: the tables are sampled whole, so the null fraction, the frequencies
    of the most common values and (of arrays) of the most common elements
    are exact."""
    def one(sql):
        try:
            got, err = rows_of(conn, [], sql)
        except UnicodeDecodeError as e:
            # what a statistics row holds is printed by its element type: garbage is a finding
            got, err = None, "an answer that is not UTF-8 (%s)" % e
        if err is not None:
            raise LookupError("%s: %s" % (sql, err))
        return got

    try:
        total = int(one("SELECT count(*) FROM %s" % table)[0][0])
        for name, written, is_array in indexes:
            # The expression as the index keeps it: a column type change may have added casts.
            expr = one("SELECT vq_get_indexdef('%s'::regclass, 1, true)" % name)[0][0]
            stats = one("SELECT stanullfrac, stakind1, stakind2, stakind3, stakind4, stakind5 FROM vq_statistic "
                        "WHERE starelid = '%s'::regclass" % name)
            if not stats:
                if total > 0:
                    return "no statistics of index expression %s after ANALYZE" % expr
                continue
            nulls = int(one("SELECT count(*) FROM %s WHERE (%s) IS NULL" % (table, expr))[0][0])
            if abs(float(stats[0][0]) - nulls / total) > 1e-5:
                return "%s: null fraction %s, the data %d of %d" % (expr, stats[0][0], nulls, total)
            kinds = [int(k) for k in stats[0][1:]]
            for slot, kind in enumerate(kinds, 1):
                if kind == 1:
                    counts = dict(one("SELECT (%s)::text, count(*) FROM %s GROUP BY 1" % (expr, table)))
                    base = total
                elif kind == 4 and is_array:
                    counts = dict(one("SELECT e::text, count(DISTINCT id) FROM %s, unnest(%s) e "
                                      "WHERE e IS NOT NULL GROUP BY 1" % (table, expr)))
                    base = int(one("SELECT count(*) FROM %s WHERE (%s) IS NOT NULL" % (table, expr))[0][0])
                else:
                    continue
                kept = one("SELECT (stavalues%d::text::text[])[i], stanumbers%d[i] FROM vq_statistic, "
                           "generate_series(1, array_length(stavalues%d::text::text[], 1)) i "
                           "WHERE starelid = '%s'::regclass" % (slot, slot, slot, name))
                for v, f in kept:
                    want = int(counts.get(v, 0)) / base if base else 0.0
                    if abs(float(f) - want) > 1e-5:
                        return "%s: kept value %s with frequency %s (slot kind %d), the data %s" % (
                            expr, v, f, kind, want)
    except LookupError as e:
        return str(e)
    return None


def stats_shrinks(spec):
    yield from shrink_rows(spec, "rows")
    if len(spec["indexes"]) > 1:
        for i in range(len(spec["indexes"])):
            yield dict(spec, indexes=spec["indexes"][:i] + spec["indexes"][i + 1:])
    if spec["steps"]:
        yield dict(spec, steps=spec["steps"][:-1])
        for i in range(len(spec["steps"])):
            if spec["steps"][i][0] != "commit":
                steps = list(spec["steps"])
                steps[i] = ("commit",) + steps[i][1:]
                yield dict(spec, steps=steps)


FAMILIES = {
    "join": (join_gen, join_build, join_shrinks),
    "index": (index_gen, index_build, index_shrinks),
    "append": (append_gen, append_build, append_shrinks),
    "record": (record_gen, record_build, record_shrinks),
    "stats": (stats_gen, stats_build, stats_shrinks),
}


# ---- running cases ----

def statement_text(setup, checks):
    lines = ["%s;" % s for s in setup]
    for c in checks:
        if c[0] == "plans":
            lines.append("-- plans: %s;" % c[1])
        elif c[0] == "partition":
            lines.append("-- partition: SELECT count(*) FROM %s WHERE %s;" % (c[1], c[2]))
        elif c[0] == "refuse":
            lines.append("-- refused with %s: %s;" % (" or ".join(c[2]), c[1]))
        elif c[0] == "stats":
            lines.append("-- statistics of %s: %s;" % (c[1], ", ".join(e for _, e, _ in c[2])))
        elif c[0] == "run":
            lines += ["%s;" % x for x in c[1]]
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
        for n, c in enumerate(checks):
            if c[0] == "plans":
                f = plans_finding(conn, c[1], c[2], c[3], c[4] if len(c) > 4 else None)
            elif c[0] == "partition":
                f = partition_finding(conn, c[1], c[2], c[3])
            elif c[0] == "refuse":
                f = refusal_finding(conn, c[1], c[2])
            elif c[0] == "stats":
                f = stats_finding(conn, c[1], c[2])
            elif c[0] == "run":
                f = run_finding(conn, c[1])
            else:
                f = answer_finding(conn, c[1], c[2], c[3], c[4])
            if f is not None:
                # The statements run before the failing check belong to the case.
                return f, setup, [x for x in checks[:n] if x[0] == "run"] + [c]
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
            lines = statement_text(setup, check or [])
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
