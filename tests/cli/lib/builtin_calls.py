#!/usr/bin/env python3
"""Writes the statements of the built-in call check (builtin_calls.sh).

Reads, on standard input, the single-user printout of
    SELECT oid, proname, proargtypes, proretset FROM vq_proc
followed by that of
    SELECT oid, typname FROM vq_type
and writes one SQL statement per line: every function called once with a
typed NULL for each argument, then once per edge value of each argument
(the other arguments at their type's first, ordinary value).  Every
argument is cast to its declared type, so the call resolves to exactly
that row.  Polymorphic arguments get values of a few concrete types.

    builtin_calls.py < printout > statements
"""

import re
import sys

# Edge values per type name, as SQL literals.  The first value of each list
# is an ordinary one (it stands in for the argument while another one
# varies); values marked BIG are left out of calls of set-returning
# functions, whose rows would otherwise run into the billions.
BIG = object()

INTS = ["1", "0", "-1"]
EDGES = {
    "bool": ["true", "false"],
    "char": ["'a'", "''", "'\\377'"],
    "int2": INTS + [(BIG, "32767"), (BIG, "-32768")],
    "int4": INTS + [(BIG, "2147483647"), (BIG, "-2147483648")],
    "int8": INTS + [(BIG, "9223372036854775807"), (BIG, "-9223372036854775808")],
    "oid": ["1", "0", (BIG, "4294967295")],
    "xid": ["1", "0", "4294967295"],
    "cid": ["1", "0", "4294967295"],
    "float4": ["1.5", "0", "'-0'", "'NaN'", (BIG, "'Infinity'"), (BIG, "'-Infinity'"),
               (BIG, "'3.4e38'"), "'1e-45'"],
    "float8": ["1.5", "0", "'-0'", "'NaN'", (BIG, "'Infinity'"), (BIG, "'-Infinity'"),
               (BIG, "'1.7e308'"), "'5e-324'"],
    "numeric": ["1.5", "0", "-1", "'NaN'", (BIG, "'1e1000'"), "'1e-1000'",
                (BIG, "'99999999999999999999999999999999999999'")],
    "money": ["'1.5'", "'0'", (BIG, "'92233720368547758.07'"), (BIG, "'-92233720368547758.08'")],
    "text": ["'a b'", "''", "'\\\\'", "repeat('x', 3000)", "'{'", "'['"],
    "varchar": ["'a b'", "''", "repeat('x', 3000)"],
    "bpchar": ["'a b'", "''", "repeat('x', 3000)"],
    "name": ["'a b'", "''", "repeat('x', 100)"],
    "cstring": ["'a b'", "''", "'{'", "'-'", "repeat('9', 400)"],
    "bytea": ["'\\x0102'", "''", "'\\xff'"],
    "unknown": ["'a'", "''"],
    "date": ["'2001-02-03'", (BIG, "'infinity'"), (BIG, "'-infinity'"), (BIG, "'4713-01-01 BC'"),
             (BIG, "'5874897-12-31'")],
    "time": ["'01:02:03'", "'00:00'", "'24:00'"],
    "timetz": ["'01:02:03+04'", "'00:00+00'", "'24:00-15:59'"],
    "timestamp": ["'2001-02-03 04:05:06'", (BIG, "'infinity'"), (BIG, "'-infinity'"),
                  (BIG, "'4713-01-01 BC'"), (BIG, "'294276-12-31'")],
    "timestamptz": ["'2001-02-03 04:05:06+00'", (BIG, "'infinity'"), (BIG, "'-infinity'"),
                    (BIG, "'4713-01-01 00:00+00 BC'"), (BIG, "'294276-12-30 00:00+00'")],
    "interval": ["'1 day'", "'0'", "'-1 sec'", (BIG, "'178000000 years'"), (BIG, "'-178000000 years'")],
    "abstime": ["'2001-02-03 04:05:06+00'", (BIG, "'infinity'"), (BIG, "'-infinity'"), "'invalid'"],
    "reltime": ["'1 day'", "'0'", "'-1 sec'"],
    "tinterval": ["'[\"2001-01-01\" \"2002-01-01\"]'", "'[\"-infinity\" \"infinity\"]'"],
    "bit": ["B'101'", "B''"],
    "varbit": ["B'101'", "B''", "B'1111111111111111111111111111111111111111'"],
    "inet": ["'10.1.2.3/8'", "'0.0.0.0/0'", "'::1/128'", "'ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff'"],
    "cidr": ["'10.0.0.0/8'", "'0.0.0.0/0'", "'::/0'"],
    "macaddr": ["'08:00:2b:01:02:03'", "'00:00:00:00:00:00'", "'ff:ff:ff:ff:ff:ff'"],
    "uuid": ["'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "'00000000-0000-0000-0000-000000000000'"],
    "tid": ["'(0,1)'", "'(0,0)'", "'(4294967295,65535)'"],
    "json": ["'{\"a\": [1, null]}'", "'[]'", "'\"\"'", "'null'", "'1e400'"],
    "xml": ["'<a>b</a>'", "''"],
    "aclitem": ["'vqsuper=r/vqsuper'", "'=/vqsuper'"],
    "regclass": ["'vq_class'", "0"],
    "regtype": ["'int4'", "0"],
    "regproc": ["'int4in'", "0"],
    "regprocedure": ["'int4in(cstring)'", "0"],
    "regoper": ["0"],
    "regoperator": ["'+(int4,int4)'", "0"],
    "regconfig": ["0"],
    "regdictionary": ["0"],
    "refcursor": ["'c'", "''"],
    "int2vector": ["'1 2'", "''"],
    "oidvector": ["'23 25'", "''"],
    "record": ["ROW(1, 'a')", "ROW()"],
    "void": [],
    "smgr": [],
    "_text": ["'{a,NULL}'", "'{}'", "'{{a,b},{c,d}}'"],
    "_cstring": ["'{a,NULL}'", "'{}'"],
    "_int4": ["'{1,NULL}'", "'{}'", "'[-2147483648:-2147483648]={1}'"],
    "_int8": ["'{1,NULL}'", "'{}'"],
    "_float8": ["'{1,2,3}'", "'{}'", "'{NaN,NULL}'", "'{1,2}'"],
    "_numeric": ["'{1,2,3}'", "'{}'", "'{NaN}'"],
    "_interval": ["'{1 day,2 days}'", "'{}'"],
    "_aclitem": ["'{vqsuper=r/vqsuper}'", "'{}'"],
}

# Concrete stand-ins for the polymorphic types: (cast type, literal).
POLYMORPHIC = {
    "anyelement": [("int4", "1"), ("text", "'a'"), ("_int4", "'{1}'"), ("numeric", "'NaN'")],
    "anynonarray": [("int4", "1"), ("text", "'a'")],
    "anyarray": [("_int4", "'{1,NULL}'"), ("_int4", "'{}'"), ("_text", "'{{a,b},{c,d}}'"),
                 ("_int4", "'[2147483647:2147483647]={1}'")],
    "any": [("int4", "2"), ("text", "''"), ("name", "'n'"), ("_int4", "'{1}'"), ("unknown", "'u'")],
}

# Routines left out: they act on other processes or wait by design, so
# edge values (a process id of -1, a sleep of 2147483647 seconds) would
# reach outside the check or stop it.
SKIPPED = {"vq_sleep", "vq_cancel_backend", "vq_terminate_backend", "vq_reload_conf",
           "vq_rotate_logfile"}


def printout_rows(text):
    """The rows of single-user printouts: lists of column values."""
    rows, row = [], None
    for line in text.splitlines():
        m = re.match(r'^\t *(\d+): \w+ = "(.*)"\t\(typeid', line)
        if m:
            if m.group(1) == "1":
                row = []
                rows.append(row)
            row.append(m.group(2))
    return rows


def values(typname, in_set):
    """(cast type, literal) pairs for an argument of a type."""
    if typname in POLYMORPHIC:
        return POLYMORPHIC[typname]
    out = []
    for v in EDGES.get(typname, ["NULL"]):
        if isinstance(v, tuple):
            if in_set:
                continue
            v = v[1]
        out.append((typname, v))
    return out


def call(name, args):
    inner = ", ".join(f"({lit})::\"{t}\"" for t, lit in args)
    return f"SELECT vq_catalog.\"{name}\"({inner});"


def main():
    rows = printout_rows(sys.stdin.read())
    types = {r[0]: r[1] for r in rows if len(r) == 2}
    procs = [r for r in rows if len(r) == 4]
    for oid, name, argtypes, retset in procs:
        if name in SKIPPED:
            continue
        args = [types[a] for a in argtypes.split()]
        in_set = retset == "t"
        nulls = [("int4" if a in POLYMORPHIC else a, "NULL") for a in args]
        print(call(name, nulls))
        if not args:
            continue
        choices = [values(a, in_set) for a in args]
        if any(not c for c in choices):
            continue
        base = [c[0] for c in choices]
        print(call(name, base))
        for i, c in enumerate(choices):
            for v in c[1:]:
                print(call(name, base[:i] + [v] + base[i + 1:]))
            if args[i] not in POLYMORPHIC:
                print(call(name, base[:i] + [(args[i], "NULL")] + base[i + 1:]))


if __name__ == "__main__":
    main()
