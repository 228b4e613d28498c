#!/usr/bin/env python3
"""gen_catalog.py: the catalog generator of the build.

The server's built-in catalog data is written once, in the data files of
src/include/catalog/data/.  This script reads them and writes everything the
build derives from them:

  include/utils/fmgroids.h     function identifiers as named constants
  include/utils/fmgrprotos.h   prototypes of the built-in entry points
  fmgrtab.cpp                  the built-in function table of the function
                               manager, searched by identifier and by name
  vq_builtin_rows.cpp          the built-in operators, casts and aggregates
                               (vq_operator.dat, vq_cast.dat,
                               vq_aggregate.dat), checked against the
                               function rows
  include/catalog/vq_type_oids.h  type identifiers as named constants
  vq_builtin_types.cpp         the built-in type table (vq_type.dat), its
                               functions checked against the function rows
  include/catalog/vq_relation_oids.h  catalog identifiers as named constants
                               (vq_class.dat)
  include/catalog/vq_class.h, vq_attribute.h, ...  the fixed row records of
                               the described catalogs (vq_attribute.dat)
  vq_core_catalogs.cpp         their built-in column records
  include/catalog/vq_syscache_table.h, vq_syscache_table.cpp  the catalog
                               cache identifiers and table (vq_syscache.dat
                               over the indexes of vq_index.dat)

Usage: gen_catalog.py <data directory> <include output directory> <source
output directory>.  Outputs are rewritten only when their text changes, so
that an edit of one data file does not rebuild what did not change.
"""

import os
import sys

# Entry points that are not built yet all reach this routine, which raises
# feature_not_supported naming the function.
# stand-in [builtin-rows-not-built] until the routines' own issues
NOT_IMPLEMENTED = "fmgr_not_implemented"


class DataError(Exception):
    pass


def data_lines(path):
    """(line number, fields) of each data line of a tab-separated file."""
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                yield lineno, line.split("\t")


def read_proc(path):
    """Rows of vq_proc.dat as dictionaries, checked for the table's rules."""
    rows = []
    for lineno, fields in data_lines(path):
        # fields 10 (volatility) and 11 (more attributes) are not read yet
        if len(fields) not in (8, 9, 10, 11):
            raise DataError(f"{path}:{lineno}: expected 8 to 11 fields, found {len(fields)}")
        oid, prosrc, nargs, strict, retset, argtypes, rettype, routine = fields[:8]
        proname = fields[8] if len(fields) >= 9 and fields[8] != "-" else prosrc
        try:
            row = {
                "oid": int(oid),
                "prosrc": prosrc,
                "nargs": int(nargs),
                "strict": {"s": True, "-": False}[strict],
                "retset": {"set": True, "-": False}[retset],
                "argtypes": None if argtypes == "-" else
                            ([] if argtypes == "()" else argtypes.split(",")),
                "rettype": None if rettype == "-" else rettype,
                "built": {"=": True, "-": False}[routine],
                "proname": proname,
            }
        except (ValueError, KeyError) as e:
            raise DataError(f"{path}:{lineno}: bad field value {e}") from None
        if not prosrc.isidentifier():
            raise DataError(f"{path}:{lineno}: entry-point name {prosrc!r} is not an identifier")
        if not 0 <= row["nargs"] <= 100:
            raise DataError(f"{path}:{lineno}: argument count out of range")
        if row["argtypes"] is not None and len(row["argtypes"]) != row["nargs"]:
            raise DataError(f"{path}:{lineno}: {len(row['argtypes'])} argument types for "
                            f"{row['nargs']} arguments")
        if rows and row["oid"] <= rows[-1]["oid"]:
            raise DataError(f"{path}:{lineno}: identifiers must be unique and ascending")
        rows.append(row)
    return rows


# C++ keywords: a catalog name that is one gets a trailing underscore as a
# constant (type_oid::bool_, collation_oid::default_).
CXX_KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept",
    "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await",
    "co_return", "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
    "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
    "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
}


def cxx_name(name):
    """The constant that stands for a catalog object of this name."""
    return name + "_" if name in CXX_KEYWORDS else name


TYPE_COLUMNS = ["oid", "typname", "typlen", "typbyval", "typtype", "typstorage", "typelem",
                "typarray", "typcollation", "rngsubtype", "typalign", "typnamespace", "typmodout",
                "typinput", "typoutput", "typreceive", "typsend", "typmodin"]


def read_types(path, procs):
    """Rows of vq_type.dat, checked: ascending identifiers, unique names, the
    codes of each column, and every type and function they refer to."""
    rows = read_table(path, TYPE_COLUMNS)
    names = {}
    for i, t in enumerate(rows):
        try:
            t["oid"] = int(t["oid"])
            t["typlen"] = int(t["typlen"])
        except ValueError as e:
            raise DataError(f"{t['where']}: bad field value {e}") from None
        if i > 0 and t["oid"] <= rows[i - 1]["oid"]:
            raise DataError(f"{t['where']}: identifiers must be unique and ascending")
        if not t["typname"].isidentifier() or t["typname"] in names:
            raise DataError(f"{t['where']}: bad or repeated type name {t['typname']!r}")
        names[t["typname"]] = t["oid"]
        for column, codes in (("typbyval", "tf"), ("typtype", "bprcde"), ("typstorage", "pxme"),
                              ("typalign", "csid")):
            if len(t[column]) != 1 or t[column] not in codes:
                raise DataError(f"{t['where']}: {column} must be one of {', '.join(codes)}")
        if t["typlen"] == 0 or t["typlen"] < -2:
            raise DataError(f"{t['where']}: typlen must be positive, -1 or -2")
    for t in rows:
        for column in ("typelem", "typarray", "rngsubtype"):
            ref = t[column]
            if ref != "-" and ref not in names:
                raise DataError(f"{t['where']}: {column} names no type {ref!r}")
        for column in ("typmodout", "typinput", "typoutput", "typreceive", "typsend", "typmodin"):
            ref = t[column]
            if ref == "-" and column in ("typinput", "typoutput"):
                raise DataError(f"{t['where']}: {column} is required")
            if ref != "-" and (not ref.isdigit() or int(ref) not in procs):
                raise DataError(f"{t['where']}: {column} names no function {ref!r}")
        for column in ("typcollation", "typnamespace"):
            if t[column] != "-" and not t[column].isidentifier():
                raise DataError(f"{t['where']}: {column} must be a name")
    return rows, names


# Type names of the catalog data and their identifiers, from vq_type.dat.
TYPE_OIDS = {}


def read_table(path, columns):
    """Rows of a tab-separated data file as dictionaries of its columns."""
    rows = []
    for lineno, fields in data_lines(path):
        if len(fields) != len(columns):
            raise DataError(f"{path}:{lineno}: expected {len(columns)} fields, "
                            f"found {len(fields)}")
        row = dict(zip(columns, fields))
        row["where"] = f"{path}:{lineno}"
        rows.append(row)
    return rows


def type_oid(row, column, allow_none=False):
    name = row[column]
    if allow_none and name == "-":
        return 0
    if name not in TYPE_OIDS:
        raise DataError(f"{row['where']}: unknown type {name!r} in column {column}")
    return TYPE_OIDS[name]


def proc_ref(row, column, procs, argtypes, rettype):
    """The function row a column names, checked for its argument and result types."""
    try:
        oid = int(row[column])
    except ValueError:
        raise DataError(f"{row['where']}: {column} must be a function identifier") from None
    proc = procs.get(oid)
    if proc is None:
        raise DataError(f"{row['where']}: no function {oid}")
    if proc["argtypes"] is not None and proc["argtypes"] != argtypes:
        raise DataError(f"{row['where']}: function {oid} takes {proc['argtypes']}, not {argtypes}")
    if rettype is not None and proc["rettype"] is not None and proc["rettype"] != rettype:
        raise DataError(f"{row['where']}: function {oid} returns {proc['rettype']}, not {rettype}")
    return oid


def read_sql_rows(datadir, procs):
    """Operators, casts and aggregates, each checked against the function rows."""
    ops = read_table(os.path.join(datadir, "vq_operator.dat"),
                     ["name", "kind", "left", "right", "result", "proc", "commutator", "negator"])
    keys = set()
    for op in ops:
        if op["kind"] not in ("b", "l") or (op["kind"] == "l") != (op["left"] == "-"):
            raise DataError(f"{op['where']}: kind and left operand do not agree")
        args = [op["right"]] if op["kind"] == "l" else [op["left"], op["right"]]
        op["left_oid"] = type_oid(op, "left", allow_none=True)
        op["right_oid"] = type_oid(op, "right")
        op["result_oid"] = type_oid(op, "result")
        op["proc_oid"] = proc_ref(op, "proc", procs, args, op["result"])
        key = (op["name"], op["left"], op["right"])
        if key in keys:
            raise DataError(f"{op['where']}: operator {key} defined twice")
        keys.add(key)
    for op in ops:
        if op["commutator"] != "-" and (op["commutator"], op["right"], op["left"]) not in keys:
            raise DataError(f"{op['where']}: no commutator {op['commutator']}")
        if op["negator"] != "-" and (op["negator"], op["left"], op["right"]) not in keys:
            raise DataError(f"{op['where']}: no negator {op['negator']}")

    casts = read_table(os.path.join(datadir, "vq_cast.dat"), ["source", "target", "func", "context"])
    seen = set()
    for c in casts:
        c["source_oid"] = type_oid(c, "source")
        c["target_oid"] = type_oid(c, "target")
        c["func_oid"] = 0 if c["func"] == "-" else proc_ref(c, "func", procs, [c["source"]], c["target"])
        if c["context"] not in ("i", "a", "e"):
            raise DataError(f"{c['where']}: context must be i, a or e")
        if (c["source"], c["target"]) in seen:
            raise DataError(f"{c['where']}: cast defined twice")
        seen.add((c["source"], c["target"]))

    aggs = read_table(os.path.join(datadir, "vq_aggregate.dat"),
                      ["aggfnoid", "transfn", "finalfn", "sortop", "transtype", "initval"])
    for a in aggs:
        fn = procs.get(int(a["aggfnoid"]))
        if fn is None or fn["prosrc"] != "aggregate_dummy" or fn["argtypes"] is None:
            raise DataError(f"{a['where']}: {a['aggfnoid']} is not an aggregate row with types")
        a["transtype_oid"] = type_oid(a, "transtype")
        a["transfn_oid"] = proc_ref(a, "transfn", procs, [a["transtype"]] + fn["argtypes"],
                                    a["transtype"])
        a["finalfn_oid"] = 0 if a["finalfn"] == "-" else proc_ref(a, "finalfn", procs,
                                                                  [a["transtype"]], fn["rettype"])
        if a["sortop"] != "-" and (a["sortop"], fn["argtypes"][0], fn["argtypes"][0]) not in keys:
            raise DataError(f"{a['where']}: no sort operator {a['sortop']}")
    return ops, casts, aggs


def c_string(s):
    return "nullptr" if s is None else '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def c_optional(s):
    """A data-file field as a C string, with - for none."""
    return c_string(None if s == "-" else s)


def gen_builtin_rows(rows, ops, casts, aggs):
    out = [GENERATED.format(src="vq_proc.dat, vq_operator.dat, vq_cast.dat and vq_aggregate.dat"),
           "/*\n * vq_builtin_rows.cpp\n *\t  The built-in function names, operators, casts and "
           "aggregates, in the\n *\t  order of their data files.\n */\n"
           "#include \"vortaq.h\"\n\n#include \"catalog/vq_builtin_rows.h\"\n\n"]
    out.append("const BuiltinProcName vq_builtin_proc_names[] = {\n")
    out += [f"\t{{{r['oid']}, {c_string(r['proname'])}}},\n" for r in rows]
    out.append(f"}};\nconst int vq_builtin_nproc_names = {len(rows)};\n\n")
    out.append("const BuiltinOperatorRow vq_builtin_operators[] = {\n")
    for op in ops:
        out.append(f"\t{{{c_string(op['name'])}, '{op['kind']}', {op['left_oid']}, {op['right_oid']}, "
                   f"{op['result_oid']}, {op['proc_oid']}, {c_optional(op['commutator'])}, "
                   f"{c_optional(op['negator'])}}},\n")
    out.append(f"}};\nconst int vq_builtin_noperators = {len(ops)};\n\n")
    out.append("const BuiltinCastRow vq_builtin_casts[] = {\n")
    out += [f"\t{{{c['source_oid']}, {c['target_oid']}, {c['func_oid']}, '{c['context']}'}},\n"
            for c in casts]
    out.append(f"}};\nconst int vq_builtin_ncasts = {len(casts)};\n\n")
    out.append("const BuiltinAggregateRow vq_builtin_aggregates[] = {\n")
    for a in aggs:
        out.append(f"\t{{{a['aggfnoid']}, {a['transfn_oid']}, {a['finalfn_oid']}, "
                   f"{c_optional(a['sortop'])}, {a['transtype_oid']}, {c_optional(a['initval'])}}},\n")
    out.append(f"}};\nconst int vq_builtin_naggregates = {len(aggs)};\n")
    return "".join(out)


def gen_builtin_types(types):
    def oid_of(name):
        return "0" if name == "-" else str(TYPE_OIDS[name])

    def named(kind, name):
        return "InvalidOid" if name == "-" else f"{kind}_oid::{cxx_name(name)}"

    out = [GENERATED.format(src="vq_type.dat"),
           "/*\n * vq_builtin_types.cpp\n *\t  The built-in type table, in ascending order of type "
           "identifier.\n */\n"
           "#include \"vortaq.h\"\n\n#include \"catalog/vq_builtin_oids.h\"\n"
           "#include \"utils/lsyscache.h\"\n\n"
           "const VqTypeRow vq_builtin_types[] = {\n"]
    for t in types:
        fields = [str(t["oid"]), c_string(t["typname"]), str(t["typlen"]),
                  "true" if t["typbyval"] == "t" else "false", f"'{t['typtype']}'",
                  f"'{t['typstorage']}'", oid_of(t["typelem"]), oid_of(t["typarray"]),
                  named("collation", t["typcollation"]), oid_of(t["rngsubtype"]), "nullptr",
                  f"'{t['typalign']}'", named("namespace", t["typnamespace"])]
        fields += ["0" if t[c] == "-" else t[c]
                   for c in ("typmodout", "typinput", "typoutput", "typreceive", "typsend")]
        if t["typmodin"] != "-":
            # the element delimiter comes first and keeps its default
            fields += ["','", t["typmodin"]]
        out.append("\t{" + ", ".join(fields) + "},\n")
    out.append(f"}};\nconst int vq_builtin_ntypes = {len(types)};\n")
    return "".join(out)


def gen_oid_constants(kind, constants, name, purpose, src):
    """A header of identifier constants: namespace <kind>_oid, one constant
    per (catalog name, identifier) pair."""
    body = [f"namespace {kind}_oid\n{{\n"]
    body += [f"constexpr Oid {cxx_name(n)} = {oid};\n" for n, oid in constants]
    body.append("}\n")
    return header(name, purpose, "c.h", body, src=src)


def gen_type_oids(types):
    return gen_oid_constants("type", [(t["typname"], t["oid"]) for t in types],
                             "catalog/vq_type_oids.h",
                             ["Identifiers of the built-in types, by catalog name: type_oid::int4 is",
                              "the identifier of the type int4 (a C++ keyword gets a trailing",
                              "underscore: type_oid::bool_)."], "vq_type.dat")


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


GENERATED = "/* Generated by src/backend/catalog/gen_catalog.py from {src}; do not edit. */\n"


def constant_names(rows):
    """(name, oid) pairs: every entry-point name stands for its lowest
    identifier; a name shared by several rows also gets name_<oid> per row."""
    count = {}
    for r in rows:
        count[r["prosrc"]] = count.get(r["prosrc"], 0) + 1
    seen = set()
    for r in rows:
        name = r["prosrc"]
        if name not in seen:
            seen.add(name)
            yield name, r["oid"]
        if count[name] > 1:
            yield f"{name}_{r['oid']}", r["oid"]


def header(name, purpose, include, body, src="vq_proc.dat"):
    """A generated header: comment, include guard, one include, the body.
    name is the path below the include directory (utils/fmgroids.h)."""
    guard = "VQ_" + name.upper().replace(".", "_").replace("/", "_")
    return (GENERATED.format(src=src) +
            f"/*\n * {os.path.basename(name)}\n" + "".join(f" *\t  {line}\n" for line in purpose) + " */\n"
            f"#ifndef {guard}\n#define {guard}\n\n#include \"{include}\"\n\n" +
            "".join(body) + f"\n#endif\t\t\t\t\t\t\t/* {guard} */\n")


def gen_fmgroids(rows):
    body = ["namespace fn_oid\n{\n"]
    body += [f"constexpr Oid {name} = {oid};\n" for name, oid in constant_names(rows)]
    body.append("}\n")
    return header("utils/fmgroids.h",
                  ["Function identifiers of the built-in functions, by entry-point name:",
                   "fn_oid::textin is the identifier of the row whose routine is textin."],
                  "c.h", body)


def gen_fmgrprotos(rows):
    names = sorted({r["prosrc"] for r in rows if r["built"]}) + [NOT_IMPLEMENTED]
    return header("utils/fmgrprotos.h",
                  ["Prototypes of the built-in SQL-callable routines that the server has."],
                  "fmgr.h", [f"extern Datum {name}(FunctionCallFrame *fcinfo);\n" for name in names])


def gen_fmgrtab(rows):
    out = [GENERATED.format(src="vq_proc.dat"),
           "/*\n * fmgrtab.cpp\n *\t  The built-in function table: one row per built-in function in ascending\n"
           " *\t  order of identifier, then an all-zero row that the count leaves out.\n"
           " */\n#include \"vortaq.h\"\n\n#include \"utils/fmgrprotos.h\"\n#include \"utils/fmgrtab.h\"\n\n"
           "const BuiltinFunctionRow fmgr_builtins[] = {\n"]
    for r in rows:
        addr = r["prosrc"] if r["built"] else NOT_IMPLEMENTED
        out.append(f"\t{{{r['oid']}, \"{r['prosrc']}\", {r['nargs']}, "
                   f"{'true' if r['strict'] else 'false'}, {'true' if r['retset'] else 'false'}, {addr}}},\n")
    out.append("\t{0, nullptr, 0, false, false, nullptr}\n};\n\n")
    out.append(f"const int32 fmgr_nbuiltins = {len(rows)};\n")
    return "".join(out)


# ---------------------------------------------------------------------------
# The system catalogs, the columns of the core catalogs, their indexes and
# the catalog caches (vq_class.dat, vq_attribute.dat, vq_index.dat,
# vq_syscache.dat).

def flag(row, column, allow_unknown=False):
    value = row[column]
    if allow_unknown and value == "-":
        return None
    if value not in ("t", "f"):
        raise DataError(f"{row['where']}: {column} must be t or f"
                        + (" or -" if allow_unknown else ""))
    return value == "t"


def number(row, column):
    try:
        return int(row[column])
    except ValueError:
        raise DataError(f"{row['where']}: {column} must be a number, not {row[column]!r}") from None


def read_catalogs(path):
    """Rows of vq_class.dat: ascending identifiers, unique names, and every
    nailed catalog with its row type and flags known."""
    rows = read_table(path, ["oid", "relname", "reltype", "relisshared", "relhasoids", "nailed"])
    names = {}
    for i, c in enumerate(rows):
        c["oid"] = number(c, "oid")
        if i > 0 and c["oid"] <= rows[i - 1]["oid"]:
            raise DataError(f"{c['where']}: identifiers must be unique and ascending")
        if not c["relname"].isidentifier() or c["relname"] in names:
            raise DataError(f"{c['where']}: bad or repeated catalog name {c['relname']!r}")
        names[c["relname"]] = c
        c["reltype"] = None if c["reltype"] == "-" else number(c, "reltype")
        c["relisshared"] = flag(c, "relisshared", allow_unknown=True)
        c["relhasoids"] = flag(c, "relhasoids", allow_unknown=True)
        c["nailed"] = flag(c, "nailed")
        if c["nailed"] and None in (c["reltype"], c["relisshared"], c["relhasoids"]):
            raise DataError(f"{c['where']}: a nailed catalog needs its row type and flags")
        c["columns"] = []
    return rows, names


ATTRIBUTE_COLUMNS = ["catalog", "attnum", "attname", "type", "atttypid", "attlen", "attbyval",
                     "attalign", "attstorage", "attnotnull", "attndims", "attcollation"]


def read_columns(path, catalogs, types):
    """Rows of vq_attribute.dat, each checked against its catalog and its
    type; returns the described catalogs in file order."""
    by_type = {t["typname"]: t for t in types}
    order = []
    for a in read_table(path, ATTRIBUTE_COLUMNS):
        cat = catalogs.get(a["catalog"])
        if cat is None:
            raise DataError(f"{a['where']}: no catalog {a['catalog']!r} in vq_class.dat")
        if cat["relisshared"] is None or cat["relhasoids"] is None:
            raise DataError(f"{a['where']}: catalog {a['catalog']} needs its flags in vq_class.dat")
        if cat["columns"] and order[-1] is not cat:
            raise DataError(f"{a['where']}: the columns of {a['catalog']} must be together")
        if not cat["columns"]:
            order.append(cat)
        for column in ("attnum", "atttypid", "attlen", "attndims", "attcollation"):
            a[column] = number(a, column)
        if a["attnum"] != len(cat["columns"]) + 1:
            raise DataError(f"{a['where']}: column {a['attnum']} of {a['catalog']} is out of order; "
                            f"expected {len(cat['columns']) + 1}")
        if not a["attname"].isidentifier() or len(a["attname"]) >= 64 or \
                any(a["attname"] == b["attname"] for b in cat["columns"]):
            raise DataError(f"{a['where']}: bad or repeated column name {a['attname']!r}")
        t = by_type.get(a["type"])
        if t is None:
            raise DataError(f"{a['where']}: unknown type {a['type']!r}")
        a["attbyval"] = flag(a, "attbyval")
        a["attnotnull"] = flag(a, "attnotnull")
        for column, value in (("atttypid", t["oid"]), ("attlen", t["typlen"]),
                              ("attbyval", t["typbyval"] == "t"), ("attalign", t["typalign"])):
            if a[column] != value:
                raise DataError(f"{a['where']}: {column} {a[column]} differs from type "
                                f"{a['type']}'s {value}")
        if len(a["attstorage"]) != 1 or a["attstorage"] not in "pxme":
            raise DataError(f"{a['where']}: attstorage must be one of p, x, m, e")
        if a["attlen"] != -1 and a["attstorage"] != "p":
            raise DataError(f"{a['where']}: a column of fixed length is stored plain")
        if a["attndims"] < 0 or a["attcollation"] < 0:
            raise DataError(f"{a['where']}: attndims and attcollation cannot be negative")
        cat["columns"].append(a)
    core = [cat["nailed"] or cat["relname"] == "vq_index" for cat in order]
    if core != sorted(core, reverse=True):
        raise DataError(f"{path}: the nailed catalogs and vq_index must come before the other catalogs")
    for cat in catalogs.values():
        if cat["nailed"] and not cat["columns"]:
            raise DataError(f"{path}: nailed catalog {cat['relname']} has no columns")
    return order


def read_indexes(path, catalogs):
    """Rows of vq_index.dat: ascending identifiers, 1 to 4 distinct key
    columns, each within its catalog's columns when they are described."""
    rows = read_table(path, ["oid", "catalog", "indkey", "unique"])
    by_oid = {}
    for i, x in enumerate(rows):
        x["oid"] = number(x, "oid")
        x["unique"] = flag(x, "unique")
        if i > 0 and x["oid"] <= rows[i - 1]["oid"]:
            raise DataError(f"{x['where']}: identifiers must be unique and ascending")
        cat = catalogs.get(x["catalog"])
        if cat is None:
            raise DataError(f"{x['where']}: no catalog {x['catalog']!r} in vq_class.dat")
        if x["oid"] in (c["oid"] for c in catalogs.values()):
            raise DataError(f"{x['where']}: identifier {x['oid']} is a catalog's")
        try:
            keys = [int(k) for k in x["indkey"].split(",")]
        except ValueError:
            raise DataError(f"{x['where']}: indkey must be comma-separated numbers") from None
        if not 1 <= len(keys) <= 4 or len(set(keys)) != len(keys):
            raise DataError(f"{x['where']}: an index has 1 to 4 distinct key columns")
        for k in keys:
            if k == -2:
                if cat["relhasoids"] is False:
                    raise DataError(f"{x['where']}: {cat['relname']} rows carry no OID")
            elif k < 1 or (cat["columns"] and k > len(cat["columns"])):
                raise DataError(f"{x['where']}: {cat['relname']} has no column {k}")
        x["keys"] = keys
        x["cat"] = cat
        if cat["columns"]:
            # catalog, key column names, "index": vq_class_oid_index; when
            # that is too long for a name, the identifier stands for the keys
            x["name"] = "_".join([cat["relname"]] + ["oid" if k == -2 else cat["columns"][k - 1]["attname"]
                                                     for k in keys] + ["index"])
            if len(x["name"]) >= 64:
                x["name"] = f"{cat['relname']}_{x['oid']}_index"
        else:
            x["name"] = None
        by_oid[x["oid"]] = x
    return by_oid


# Types a catalog cache can hash and compare: the common key types and the
# OID aliases, by identifier.
CACHE_KEY_TYPES = {16, 18, 19, 21, 22, 23, 25, 26, 30, 24, 2202, 2203, 2204, 2205, 2206,
                   3734, 3769}


def read_syscaches(path, indexes):
    """Rows of vq_syscache.dat: identifiers 0 up in order, unique names, each
    over its own index, power-of-two bucket counts, key types the cache
    supports where the catalog's columns are described."""
    rows = read_table(path, ["id", "name", "index", "buckets"])
    used = {}
    names = set()
    for i, s in enumerate(rows):
        for column in ("id", "index", "buckets"):
            s[column] = number(s, column)
        if s["id"] != i:
            raise DataError(f"{s['where']}: cache identifier {s['id']} out of order; expected {i}")
        if not s["name"].isidentifier() or s["name"] in names:
            raise DataError(f"{s['where']}: bad or repeated cache name {s['name']!r}")
        names.add(s["name"])
        x = indexes.get(s["index"])
        if x is None:
            raise DataError(f"{s['where']}: no index {s['index']} in vq_index.dat")
        if not x["unique"]:
            raise DataError(f"{s['where']}: index {s['index']} is not unique")
        if s["index"] in used:
            raise DataError(f"{s['where']}: index {s['index']} already serves {used[s['index']]}")
        used[s["index"]] = s["name"]
        b = s["buckets"]
        if b < 1 or b & (b - 1):
            raise DataError(f"{s['where']}: bucket count {b} is not a power of two")
        for k in x["keys"]:
            if k > 0 and x["cat"]["columns"]:
                col = x["cat"]["columns"][k - 1]
                if col["atttypid"] not in CACHE_KEY_TYPES:
                    raise DataError(f"{s['where']}: key column {col['attname']} of type "
                                    f"{col['type']} cannot be a cache key")
        s["idx"] = x
    return rows


# Catalogs whose fixed row records the generator writes (the function
# catalog's row is still the function manager's own record, catalog/vq_proc.h).
# stand-in [proc-rows] until the function catalog
ROW_RECORD_CATALOGS = ("vq_class", "vq_attribute", "vq_type", "vq_database", "vq_authid",
                       "vq_auth_members", "vq_index", "vq_am")

# The C type of a column of a fixed row record, by type name.
C_TYPES = {"name": "NameData", "oid": "Oid", "regproc": "Oid", "int4": "int32", "int2": "int16",
           "float4": "float", "bool": "bool", "char": "char", "xid": "TransactionId"}
ALIGNMENT = {"c": 1, "s": 2, "i": 4, "d": 8}

# The letters of the relation catalog's kind and persistence columns.
RELATION_LETTERS = [
    ("relpersistence", [("RELPERSISTENCE_PERMANENT", "p"), ("RELPERSISTENCE_UNLOGGED", "u"),
                        ("RELPERSISTENCE_TEMP", "t")]),
    ("relkind", [("RELKIND_RELATION", "r"), ("RELKIND_INDEX", "i"), ("RELKIND_SEQUENCE", "S"),
                 ("RELKIND_TOASTVALUE", "t"), ("RELKIND_VIEW", "v"),
                 ("RELKIND_COMPOSITE_TYPE", "c"), ("RELKIND_FOREIGN_TABLE", "f"),
                 ("RELKIND_MATVIEW", "m")]),
]


def fixed_part(cat):
    """The columns before the first one of variable length, each with its
    offset, and the record's size."""
    cols, offset, maxalign = [], 0, 1
    for a in cat["columns"]:
        if a["attlen"] < 0:
            break
        if a["type"] not in C_TYPES:
            raise DataError(f"{a['where']}: no C type for a fixed column of type {a['type']}")
        align = ALIGNMENT[a["attalign"]]
        offset = (offset + align - 1) // align * align
        cols.append((a, offset))
        offset += a["attlen"]
        maxalign = max(maxalign, align)
    return cols, (offset + maxalign - 1) // maxalign * maxalign


# Records that are also file formats (the relation-cache init file stores
# them as they are): their sizes are fixed whatever the data says.
RECORD_SIZES = {"vq_class": 136, "vq_attribute": 108, "vq_am": 144}


def record_name(cat):
    # The column record is also every row descriptor's column, under its own name.
    return "AttributeRecord" if cat["relname"] == "vq_attribute" else "FormData_" + cat["relname"]


def gen_row_record(cat):
    name = record_name(cat)
    cols, size = fixed_part(cat)
    if RECORD_SIZES.get(cat["relname"], size) != size:
        raise DataError(f"{cat['columns'][0]['where']}: the fixed part of {cat['relname']} is {size} bytes, "
                        f"not {RECORD_SIZES[cat['relname']]}")
    body = []
    if cat["relname"] == "vq_class":
        for column, letters in RELATION_LETTERS:
            body.append(f"/* {column} */\n")
            # the grammar's statement records carry the persistence letters too
            guard = letters[0][0] if column == "relpersistence" else None
            if guard:
                body.append(f"#ifndef {guard}\n")
            body += [f"#define {macro} '{letter}'\n" for macro, letter in letters]
            if guard:
                body.append("#endif\n")
            body.append("\n")
    body.append(f"struct {name}\n{{\n")
    for a, offset in cols:
        ctype = C_TYPES[a["type"]]
        if ctype == "NameData" and name == "AttributeRecord":
            # the tuple code reads a column's name as a plain string
            body.append(f"\tchar\t\t{a['attname']}[NAMEDATALEN];\t/* {offset} */\n")
        else:
            body.append(f"\t{ctype}\t{a['attname']};\t/* {offset} */\n")
    body.append("};\n")
    if cat["relname"] == "vq_index":
        first = cat["columns"][len(cols)]
        align = ALIGNMENT[first["attalign"]]
        end = cols[-1][1] + cols[-1][0]["attlen"]
        body += [f"\n/* Offset of {first['attname']}, the first column of variable length, in a stored row. */\n",
                 f"constexpr Size kVqIndexKeyOffset = {(end + align - 1) // align * align};\n"]
    if name == "AttributeRecord":
        body.append("typedef AttributeRecord FormData_vq_attribute;\n")
    else:
        body.append(f"typedef {name} *Form_{cat['relname']};\n")
    body.append(f"\nstatic_assert(sizeof({name}) == {size}, \"{name} is {size} bytes\");\n")
    for a, offset in cols:
        body.append(f"static_assert(offsetof({name}, {a['attname']}) == {offset});\n")
    what = "column record" if name == "AttributeRecord" else "row record"
    return header(f"catalog/{cat['relname']}.h",
                  [f"The {what} of {cat['relname']}: its columns before the first one of",
                   "variable length, at the offsets a stored row has them."],
                  "c.h", body, src="vq_attribute.dat")


def gen_relation_oids(catalogs):
    return gen_oid_constants("relation", [(c["relname"], c["oid"]) for c in catalogs],
                             "catalog/vq_relation_oids.h",
                             ["Identifiers of the system catalogs, by catalog name:",
                              "relation_oid::vq_class is the identifier of vq_class."], "vq_class.dat")


def c_bool(b):
    return "true" if b else "false"


def gen_core_catalogs(described, indexes):
    out = [GENERATED.format(src="vq_class.dat, vq_attribute.dat and vq_index.dat"),
           "/*\n * vq_core_catalogs.cpp\n *\t  The built-in column records of the core catalogs.\n */\n"
           "#include \"vortaq.h\"\n\n#include \"catalog/vq_core_catalogs.h\"\n\n"]
    record_columns = [a["attname"] for a, _ in fixed_part(described_by_name(described, "vq_attribute"))[0]]
    for cat in described:
        out.append(f"static const AttributeRecord {cat['relname']}_columns[] = {{\n")
        for a in cat["columns"]:
            values = {"attrelid": cat["oid"], "attname": c_string(a["attname"]),
                      "atttypid": a["atttypid"], "attstattarget": -1, "attlen": a["attlen"],
                      "attnum": a["attnum"], "attndims": a["attndims"], "attcacheoff": -1,
                      "atttypmod": -1, "attbyval": c_bool(a["attbyval"]),
                      "attstorage": f"'{a['attstorage']}'", "attalign": f"'{a['attalign']}'",
                      "attnotnull": c_bool(a["attnotnull"]), "atthasdef": "false",
                      "attisdropped": "false", "attislocal": "true", "attinhcount": 0,
                      "attcollation": a["attcollation"]}
            missing = [c for c in record_columns if c not in values]
            if missing:
                raise DataError(f"vq_attribute.dat: no built-in value for column record field {missing[0]}")
            out.append("\t{" + ", ".join(f".{c} = {values[c]}" for c in record_columns) + "},\n")
        out.append("};\n\n")
    out.append("const VqCatalogDescription vq_core_catalogs[] = {\n")
    for cat in described:
        out.append(f"\t{{{c_string(cat['relname'])}, {cat['oid']}, {cat['reltype'] or 0}, "
                   f"{c_bool(cat['relisshared'])}, {c_bool(cat['relhasoids'])}, "
                   f"{c_bool(cat['nailed'])}, {len(cat['columns'])}, {cat['relname']}_columns}},\n")
    ncore = sum(1 for cat in described if cat["nailed"] or cat["relname"] == "vq_index")
    out.append(f"}};\nconst int vq_ncore_catalogs = {ncore};\n"
               f"const int vq_ncatalog_descriptions = {len(described)};\n\n")
    out.append("const VqCatalogIndex vq_catalog_indexes[] = {\n")
    for oid in sorted(indexes):
        x = indexes[oid]
        keys = x["keys"] + [0] * (4 - len(x["keys"]))
        out.append(f"\t{{{oid}, {x['cat']['oid']}, {c_string(x['name'])}, {c_bool(x['unique'])}, "
                   f"{len(x['keys'])}, {{{', '.join(map(str, keys))}}}}},\n")
    out.append(f"}};\nconst int vq_ncatalog_indexes = {len(indexes)};\n")
    return "".join(out)


def described_by_name(described, relname):
    for cat in described:
        if cat["relname"] == relname:
            return cat
    raise DataError(f"vq_attribute.dat: the columns of {relname} must be described")


def gen_syscache_header(caches):
    body = ["/* Identifiers of the catalog caches. */\nenum CatalogCacheId : int\n{\n"]
    body += [f"\t{s['name']} = {s['id']},\n" for s in caches]
    body.append("};\n\n")
    body.append(f"constexpr int vq_syscache_count = {len(caches)};\n\n")
    body.append("/* One cache: its catalog and index, the key columns (-2 the row's OID,\n"
                " * 0 beyond the key count) and the bucket count, a power of two. */\n"
                "struct VqCacheDescriptor\n{\n\tint\t\t\tid;\n\tconst char *name;\n"
                "\tOid\t\t\treloid;\n\tOid\t\t\tindoid;\n\tint\t\t\tnkeys;\n\tint\t\t\tkey[4];\n"
                "\tint\t\t\tnbuckets;\n};\n\n"
                "/* vq_syscache_count rows, in order of identifier. */\n"
                "extern const VqCacheDescriptor vq_syscache_table[vq_syscache_count];\n")
    return header("catalog/vq_syscache_table.h",
                  ["The catalog caches: identifiers and the table describing each."],
                  "c.h", body, src="vq_syscache.dat")


def gen_syscache_table(caches):
    out = [GENERATED.format(src="vq_syscache.dat and vq_index.dat"),
           "/*\n * vq_syscache_table.cpp\n *\t  The catalog cache table, in order of identifier.\n */\n"
           "#include \"vortaq.h\"\n\n#include \"catalog/vq_syscache_table.h\"\n\n"
           "const VqCacheDescriptor vq_syscache_table[vq_syscache_count] = {\n"]
    for s in caches:
        x = s["idx"]
        keys = x["keys"] + [0] * (4 - len(x["keys"]))
        out.append(f"\t{{{s['name']}, {c_string(s['name'])}, {x['cat']['oid']}, {x['oid']}, "
                   f"{len(x['keys'])}, {{{', '.join(map(str, keys))}}}, {s['buckets']}}},\n")
    out.append("};\n")
    return "".join(out)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: gen_catalog.py DATADIR INCLUDEDIR SRCDIR\n")
        return 2
    datadir, incdir, srcdir = argv[1:]
    try:
        rows = read_proc(os.path.join(datadir, "vq_proc.dat"))
        procs = {r["oid"]: r for r in rows}
        types, names = read_types(os.path.join(datadir, "vq_type.dat"), procs)
        TYPE_OIDS.update(names)
        ops, casts, aggs = read_sql_rows(datadir, procs)
        catalogs, catalog_names = read_catalogs(os.path.join(datadir, "vq_class.dat"))
        described = read_columns(os.path.join(datadir, "vq_attribute.dat"), catalog_names, types)
        indexes = read_indexes(os.path.join(datadir, "vq_index.dat"), catalog_names)
        caches = read_syscaches(os.path.join(datadir, "vq_syscache.dat"), indexes)
        outputs = [(os.path.join(incdir, "catalog", "vq_relation_oids.h"), gen_relation_oids(catalogs)),
                   (os.path.join(srcdir, "vq_core_catalogs.cpp"), gen_core_catalogs(described, indexes)),
                   (os.path.join(incdir, "catalog", "vq_syscache_table.h"), gen_syscache_header(caches)),
                   (os.path.join(srcdir, "vq_syscache_table.cpp"), gen_syscache_table(caches))]
        outputs += [(os.path.join(incdir, "catalog", cat["relname"] + ".h"), gen_row_record(cat))
                    for cat in described if cat["relname"] in ROW_RECORD_CATALOGS]
    except DataError as e:
        sys.stderr.write(f"gen_catalog.py: {e}\n")
        return 1
    write_if_changed(os.path.join(incdir, "utils", "fmgroids.h"), gen_fmgroids(rows))
    write_if_changed(os.path.join(incdir, "utils", "fmgrprotos.h"), gen_fmgrprotos(rows))
    write_if_changed(os.path.join(srcdir, "fmgrtab.cpp"), gen_fmgrtab(rows))
    write_if_changed(os.path.join(srcdir, "vq_builtin_rows.cpp"),
                     gen_builtin_rows(rows, ops, casts, aggs))
    write_if_changed(os.path.join(incdir, "catalog", "vq_type_oids.h"), gen_type_oids(types))
    write_if_changed(os.path.join(srcdir, "vq_builtin_types.cpp"), gen_builtin_types(types))
    for path, text in outputs:
        write_if_changed(path, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
