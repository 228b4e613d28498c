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
  include/catalog/vq_relation_oids.h  catalog identifiers as named constants
                               (vq_class.dat), with those of their TOAST
                               tables (vq_toast.dat)
  include/catalog/vq_index_oids.h  catalog index identifiers as named
                               constants (vq_index.dat)
  include/catalog/vq_builtin_oids.h  identifiers of the built-in
                               collations, tablespaces, database, schemas,
                               languages, superuser and access methods
                               (their data files); client programs see it
                               too
  include/catalog/vq_operator_oids.h  operator identifiers as named
                               constants (vq_operator.dat)
  include/catalog/vq_opclass_oids.h  operator family and class identifiers
                               as named constants (vq_opclass.dat)
  include/catalog/vq_class.h, vq_attribute.h, ...  the fixed row records of
                               the catalogs and the numbers of their columns
                               (vq_attribute.dat, vq_catalog_columns.dat)
  vq_core_catalogs.cpp         the built-in column records of the described
                               catalogs (vq_attribute.dat)
  include/catalog/vq_syscache_table.h, vq_syscache_table.cpp  the catalog
                               cache identifiers and table (vq_syscache.dat
                               over the indexes of vq_index.dat)
  vq_bootstrap.script          the script that bootstrap mode runs to make
                               a cluster's catalogs: every catalog with its
                               rows (all the data files), the pins, the
                               TOAST tables (vq_toast.dat) and the indexes

Usage: gen_catalog.py <data directory> <include output directory> <source
output directory> [<share output directory>]; the script is written only
when the share directory is given.  Outputs are rewritten only when their
text changes, so that an edit of one data file does not rebuild what did
not change.  Every check runs before anything is written.
"""

import os
import re
import struct
import sys

class DataError(Exception):
    pass


# The lines of a data file: a line that begins with "#" is a comment, an
# empty line is nothing, and every other line is a row.  A row whose first
# field begins with "#" (an operator's name) is written with a backslash in
# front, "\#", which the reader drops.  A comment that reads as a row
# (three or more tab-separated fields, none empty, none with a space) is
# refused, since it would be a row lost to the catalog without a word; and
# so is a data file that no reader takes (check_every_file_read).
DATA_FILES_READ = set()


def data_lines(path):
    """(line number, fields) of each data line of a tab-separated file."""
    DATA_FILES_READ.add(os.path.abspath(path))
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            if line.startswith("#"):
                fields = line.split("\t")
                if len(fields) >= 3 and all(x and " " not in x for x in fields):
                    raise DataError(f"{path}:{lineno}: a comment that reads as a row (a row whose "
                                    f"first field begins with '#' is written '\\#')")
                continue
            if line.startswith("\\#"):
                line = line[1:]
            yield lineno, line.split("\t")


def check_every_file_read(datadir):
    """Every data file reaches the catalog through a reader."""
    for name in sorted(os.listdir(datadir)):
        path = os.path.join(datadir, name)
        if name.endswith(".dat") and os.path.abspath(path) not in DATA_FILES_READ:
            raise DataError(f"{path}: no reader takes the rows of this file")


# Function rows that share an SQL name and argument types (rows of one
# entry point without SQL names of their own) cannot all be in the
# function catalog's unique index on name, arguments and schema; they are
# refused once every such row has its own SQL name.
REFUSE_REPEATED_PROC_SIGNATURES = True

# The languages a function row may name in its attributes (internal when it
# names none), and the other attributes a row may carry.  A function of
# language c also names its plug-in library (library=NAME, found in the
# package library directory); its routine is the library's, so it has no
# row in the built-in function table.
PROC_LANGUAGES = ("internal", "c", "sql")
PROC_FLAGS = ("variadic", "window", "leakproof", "security_definer", "system")
PROC_LIBRARY_ATTRIBUTE = "library="


def read_proc(path):
    """Rows of vq_proc.dat as dictionaries, checked for the table's rules."""
    rows = []
    for lineno, fields in data_lines(path):
        if not 8 <= len(fields) <= 13:
            raise DataError(f"{path}:{lineno}: expected 8 to 13 fields, found {len(fields)}")
        oid, prosrc, nargs, strict, retset, argtypes, rettype, routine = fields[:8]
        if "-" in (argtypes, rettype):
            raise DataError(f"{path}:{lineno}: argument and result types must be given, not -")
        named = len(fields) > 8 and fields[8] not in ("", "-")
        proname = fields[8] if named else prosrc
        volatile = fields[9] if len(fields) > 9 else "i"
        attributes = fields[10].split(",") if len(fields) > 10 and fields[10] not in ("", "-") else []
        if routine != "=":
            raise DataError(f"{path}:{lineno}: the routine column is = (the routine is built into the "
                            f"server or its library), not {routine!r}")
        try:
            row = {
                "oid": int(oid),
                "prosrc": prosrc,
                "nargs": int(nargs),
                "strict": {"s": True, "-": False}[strict],
                "retset": {"set": True, "-": False}[retset],
                "argtypes": [] if argtypes == "()" else argtypes.split(","),
                "rettype": rettype,
                "proname": proname,
                "named": named,
                "volatile": volatile,
                "arguments": proc_arguments_field(fields[11] if len(fields) > 11 else "-"),
                "defaults": proc_defaults(fields[12] if len(fields) > 12 else "-"),
                "lang": "internal",
                "flags": set(),
                "library": None,
                "where": f"{path}:{lineno}",
            }
        except (ValueError, KeyError) as e:
            raise DataError(f"{path}:{lineno}: bad field value {e}") from None
        if volatile not in ("i", "s", "v"):
            raise DataError(f"{path}:{lineno}: provolatile must be i, s or v")
        for a in attributes:
            if a in PROC_LANGUAGES:
                row["lang"] = a
            elif a in PROC_FLAGS:
                row["flags"].add(a)
            elif a.startswith(PROC_LIBRARY_ATTRIBUTE) and a[len(PROC_LIBRARY_ATTRIBUTE):].isidentifier():
                row["library"] = a[len(PROC_LIBRARY_ATTRIBUTE):]
            else:
                raise DataError(f"{path}:{lineno}: unknown attribute {a!r}")
        if (row["lang"] == "c") != (row["library"] is not None):
            raise DataError(f"{path}:{lineno}: a function of language c names its library, "
                            "and only such a function does")
        if row["lang"] == "sql":
            row["prosrc"] = sql_body(row, prosrc)
        elif not prosrc.isidentifier():
            raise DataError(f"{path}:{lineno}: entry-point name {prosrc!r} is not an identifier")
        if not 0 <= row["nargs"] <= 100:
            raise DataError(f"{path}:{lineno}: argument count out of range")
        if row["argtypes"] is not None and len(row["argtypes"]) != row["nargs"]:
            raise DataError(f"{path}:{lineno}: {len(row['argtypes'])} argument types for "
                            f"{row['nargs']} arguments")
        if "variadic" in row["flags"] and row["nargs"] == 0:
            raise DataError(f"{path}:{lineno}: a variadic function needs an argument")
        if rows and row["oid"] <= rows[-1]["oid"]:
            raise DataError(f"{path}:{lineno}: identifiers must be unique and ascending")
        row["argnames"], row["outputs"] = row.pop("arguments")
        check_proc_signature(row)
        rows.append(row)
    return rows


def proc_arguments_field(field):
    """The argument names of a function row and its output columns: the
    names of the inputs, then name:type for each output, separated by
    commas."""
    if field in ("", "-"):
        return [], []
    names, outputs = [], []
    for entry in field.split(","):
        name, sep, tname = entry.partition(":")
        if not name.isidentifier() or (sep and not tname):
            raise ValueError(f"argument {entry!r} is neither a name nor name:type")
        if sep:
            outputs.append((name, tname))
        elif outputs:
            raise ValueError(f"input argument {name!r} after the output columns")
        else:
            names.append(name)
    return names, outputs


def quoted_string(field, i):
    """The double-quoted string that begins at field[i] (\\ and \" escaped)
    and the position after its closing quote."""
    text, i = "", i + 1
    while i < len(field) and field[i] != '"':
        if field[i] == "\\" and i + 1 < len(field):
            i += 1
        text += field[i]
        i += 1
    if i == len(field):
        raise ValueError(f"unterminated string in {field!r}")
    return text, i + 1


def sql_body(row, field):
    """The body of an SQL-language function row: its entry-point field is
    the SQL text, double-quoted; such a row is built (its body is all it
    needs) and is called by its SQL name."""
    where = row["where"]
    if not field.startswith('"'):
        raise DataError(f"{where}: the body of an SQL-language function must be double-quoted")
    try:
        body, end = quoted_string(field, 0)
    except ValueError as e:
        raise DataError(f"{where}: {e}") from None
    if end != len(field) or not body.strip():
        raise DataError(f"{where}: the body of an SQL-language function is one non-empty string")
    if not row["named"]:
        raise DataError(f"{where}: an SQL-language function must give its SQL name")
    return body


def proc_defaults(field):
    """The default values of a function row's last arguments: words or
    double-quoted strings (\\ and \" escaped), separated by commas."""
    if field in ("", "-"):
        return []
    values, i = [], 0
    while True:
        if i < len(field) and field[i] == '"':
            text, i = quoted_string(field, i)
        else:
            end = field.find(",", i)
            end = len(field) if end < 0 else end
            text = field[i:end]
            if not text:
                raise ValueError(f"empty default in {field!r}")
            i = end
        values.append(text)
        if i == len(field):
            return values
        if field[i] != ",":
            raise ValueError(f"defaults {field!r}: expected a comma after {text!r}")
        i += 1


def check_proc_signature(row):
    """Output columns and defaults fit the row's arguments and result."""
    where = row["where"]
    if row["defaults"] and len(row["defaults"]) > row["nargs"]:
        raise DataError(f"{where}: {len(row['defaults'])} defaults for {row['nargs']} arguments")
    outs = row["outputs"]
    names = row["argnames"] + [name for name, _ in outs]
    if names and len(row["argnames"]) != row["nargs"]:
        raise DataError(f"{where}: {len(row['argnames'])} argument names for {row['nargs']} arguments")
    if len(set(names)) != len(names):
        raise DataError(f"{where}: repeated argument name")
    if not outs:
        return
    want = "record" if len(outs) > 1 else outs[0][1]
    if row["rettype"] != want:
        raise DataError(f"{where}: a function with {len(outs)} output column(s) returns {want}, "
                        f"not {row['rettype']}")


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
                "typinput", "typoutput", "typreceive", "typsend", "typmodin", "typcategory",
                "typispreferred", "typdelim", "typrelid", "typanalyze"]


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
        if len(t["typcategory"]) != 1 or not t["typcategory"].isupper():
            raise DataError(f"{t['where']}: typcategory must be one capital letter")
        if t["typispreferred"] not in ("t", "f"):
            raise DataError(f"{t['where']}: typispreferred must be t or f")
        if len(t["typdelim"]) != 1 or t["typdelim"] in "\t\"\\":
            raise DataError(f"{t['where']}: typdelim must be one character")
        if (t["typtype"] == "c") != (t["typrelid"] != "-"):
            raise DataError(f"{t['where']}: a composite type, and only one, names its catalog in typrelid")
        if t["typlen"] == 0 or t["typlen"] < -2:
            raise DataError(f"{t['where']}: typlen must be positive, -1 or -2")
    for t in rows:
        for column in ("typelem", "typarray", "rngsubtype"):
            ref = t[column]
            if ref != "-" and ref not in names:
                raise DataError(f"{t['where']}: {column} names no type {ref!r}")
        for column in ("typmodout", "typinput", "typoutput", "typreceive", "typsend", "typmodin",
                       "typanalyze"):
            ref = t[column]
            if ref == "-" and column in ("typinput", "typoutput"):
                raise DataError(f"{t['where']}: {column} is required")
            if ref != "-" and (not ref.isdigit() or int(ref) not in procs):
                raise DataError(f"{t['where']}: {column} names no function {ref!r}")
        for column in ("typcollation", "typnamespace"):
            if t[column] != "-" and not t[column].isidentifier():
                raise DataError(f"{t['where']}: {column} must be a name")
    return rows, names


def read_table(path, columns, optional=()):
    """Rows of a tab-separated data file as dictionaries of its columns; the
    optional columns follow them and may be left out (None)."""
    rows = []
    for lineno, fields in data_lines(path):
        if not len(columns) <= len(fields) <= len(columns) + len(optional):
            want = f"{len(columns)}" if not optional else f"{len(columns)} to {len(columns) + len(optional)}"
            raise DataError(f"{path}:{lineno}: expected {want} fields, "
                            f"found {len(fields)}")
        row = dict(zip(list(columns) + list(optional), fields + [None] * (len(columns) + len(optional) - len(fields))))
        row["where"] = f"{path}:{lineno}"
        rows.append(row)
    return rows


def type_oid(row, column, names, allow_none=False):
    """The identifier of the type a column names (names: type name -> OID)."""
    name = row[column]
    if allow_none and name == "-":
        return 0
    if name not in names:
        raise DataError(f"{row['where']}: unknown type {name!r} in column {column}")
    return names[name]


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


def read_sql_rows(datadir, procs, names):
    """Operators, casts and aggregates, each checked against the function rows."""
    ops = read_table(os.path.join(datadir, "vq_operator.dat"),
                     ["name", "kind", "left", "right", "result", "proc", "commutator", "negator",
                      "oid"])
    keys = set()
    for op in ops:
        if op["kind"] not in ("b", "l") or (op["kind"] == "l") != (op["left"] == "-"):
            raise DataError(f"{op['where']}: kind and left operand do not agree")
        args = [op["right"]] if op["kind"] == "l" else [op["left"], op["right"]]
        op["oid"] = number(op, "oid")
        op["left_oid"] = type_oid(op, "left", names, allow_none=True)
        op["right_oid"] = type_oid(op, "right", names)
        op["result_oid"] = type_oid(op, "result", names)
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

    casts = read_table(os.path.join(datadir, "vq_cast.dat"), ["source", "target", "func", "context",
                                                                 "oid"])
    seen = set()
    for c in casts:
        c["oid"] = number(c, "oid")
        c["source_oid"] = type_oid(c, "source", names)
        c["target_oid"] = type_oid(c, "target", names)
        if c["func"] == "-":
            c["func_oid"] = 0
        elif c["source"] == c["target"]:
            # a length coercion: the value, the modifier, optionally is-explicit
            fn = procs.get(int(c["func"])) if c["func"].isdigit() else None
            args = fn["argtypes"] if fn is not None and fn["argtypes"] is not None else []
            shape = [c["source"], "int4", "bool"][:max(len(args), 2)]
            c["func_oid"] = proc_ref(c, "func", procs, shape, c["target"])
        else:
            # the value, optionally the target's type modifier and whether the
            # cast is explicit; a result that is binary-coercible to the
            # target is relabelled (checked below)
            fn = procs.get(int(c["func"])) if c["func"].isdigit() else None
            nargs = len(fn["argtypes"]) if fn is not None and fn["argtypes"] is not None else 1
            shape = [c["source"], "int4", "bool"][:min(max(nargs, 1), 3)]
            c["func_oid"] = proc_ref(c, "func", procs, shape, None)
            c["result"] = procs[c["func_oid"]]["rettype"]
        if c["context"] not in ("i", "a", "e"):
            raise DataError(f"{c['where']}: context must be i, a or e")
        if (c["source"], c["target"]) in seen:
            raise DataError(f"{c['where']}: cast defined twice")
        seen.add((c["source"], c["target"]))
    relabelled = {(c["source"], c["target"]) for c in casts if c["func"] == "-"}
    for c in casts:
        result = c.get("result")
        if result is not None and result != c["target"] and (result, c["target"]) not in relabelled:
            raise DataError(f"{c['where']}: function {c['func']} returns {result}, which is "
                            f"neither {c['target']} nor binary-coercible to it")

    aggs = read_table(os.path.join(datadir, "vq_aggregate.dat"),
                      ["aggfnoid", "transfn", "finalfn", "sortop", "transtype", "initval"])
    for a in aggs:
        fn = procs.get(int(a["aggfnoid"]))
        if fn is None or fn["prosrc"] != "aggregate_dummy":
            raise DataError(f"{a['where']}: {a['aggfnoid']} is not an aggregate row")
        a["transtype_oid"] = type_oid(a, "transtype", names)
        a["transfn_oid"] = proc_ref(a, "transfn", procs, [a["transtype"]] + fn["argtypes"],
                                    a["transtype"])
        a["finalfn_oid"] = 0 if a["finalfn"] == "-" else proc_ref(a, "finalfn", procs,
                                                                  [a["transtype"]], fn["rettype"])
        if a["sortop"] != "-" and (a["sortop"], fn["argtypes"][0], fn["argtypes"][0]) not in keys:
            raise DataError(f"{a['where']}: no sort operator {a['sortop']}")
    return ops, casts, aggs


# Base types that never hold values of their own in tables or queries (the
# node trees of catalog columns, the storage-manager identifier), so no array
# of them is ever needed.
TYPES_WITHOUT_ARRAYS = ("vq_node_tree", "smgr")


def check_array_types(types):
    """Every base type that is not itself an array has its array type, and
    that array type's element is the base type."""
    by_name = {t["typname"]: t for t in types}
    for t in types:
        if t["typtype"] != "b" or t["typelem"] != "-" or t["typname"] in TYPES_WITHOUT_ARRAYS:
            continue
        array = by_name.get(t["typarray"])
        if array is None:
            raise DataError(f"{t['where']}: base type {t['typname']} has no array type")
        if array["typelem"] != t["typname"]:
            raise DataError(f"{t['where']}: array type {array['typname']} of {t['typname']} has "
                            f"element type {array['typelem']}")


# Routines that carry an operator's meaning by the suffix of their entry-point
# name: the comparisons (two arguments, a bool result), the binary arithmetic
# and bit operations, and the prefix ones (one argument, a result of its
# type).
OPERATOR_ROUTINE_SUFFIXES = {
    2: ("eq", "ne", "lt", "le", "gt", "ge", "pl", "mi", "mul", "div", "mod", "and", "or", "xor",
        "shl", "shr"),
    1: ("um", "up", "not"),
}


def is_operator_routine(row):
    if "internal" in row["argtypes"]:
        return False
    suffixes = OPERATOR_ROUTINE_SUFFIXES.get(row["nargs"], ())
    if not row["prosrc"].endswith(suffixes):
        return False
    if row["nargs"] == 1:
        return row["rettype"] == row["argtypes"][0]
    is_comparison = row["prosrc"].endswith(suffixes[:6])
    return (row["rettype"] == "bool") == is_comparison


def check_operator_routines(rows, ops, procs):
    """Every built operator routine that has no SQL name of its own is
    reachable through an operator: some operator's function has its entry
    point."""
    with_operator = {procs[op["proc_oid"]]["prosrc"] for op in ops}
    for r in rows:
        if r["proname"] == r["prosrc"] and is_operator_routine(r) \
                and r["prosrc"] not in with_operator:
            raise DataError(f"{r['where']}: operator routine {r['prosrc']} has no operator")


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


def oid_namespaces(groups):
    """The text of a namespace <kind>_oid per (kind, [(constant, oid)],
    comment or None) group, a constant per pair, a blank line between."""
    body = []
    for kind, constants, comment in groups:
        body.append(("\n" if body else "") + (f"/* {comment} */\n" if comment else "") +
                    f"namespace {kind}_oid\n{{\n")
        body += [f"constexpr Oid {n} = {oid};\n" for n, oid in constants]
        body.append("}\n")
    return body


def gen_oid_constants(kind, constants, name, purpose, src):
    """A header of identifier constants: namespace <kind>_oid, one constant
    per (catalog name, identifier) pair."""
    return header(name, purpose, "c.h", oid_namespaces([(kind, [(cxx_name(n), oid) for n, oid in constants], None)]),
                  src=src)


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


def builtin_rows(rows):
    """The rows of the built-in function table: every function whose routine
    is the server's (not a plug-in library's)."""
    return [r for r in rows if r["library"] is None]


def gen_fmgrprotos(rows):
    names = sorted({r["prosrc"] for r in builtin_rows(rows)})
    return header("utils/fmgrprotos.h",
                  ["Prototypes of the built-in SQL-callable routines that the server has."],
                  "fmgr.h", [f"extern Datum {name}(FunctionCallFrame *fcinfo);\n" for name in names])


def gen_fmgrtab(rows):
    out = [GENERATED.format(src="vq_proc.dat"),
           "/*\n * fmgrtab.cpp\n *\t  The built-in function table: one row per built-in function in ascending\n"
           " *\t  order of identifier, then an all-zero row that the count leaves out.\n"
           " */\n#include \"vortaq.h\"\n\n#include \"utils/fmgrprotos.h\"\n#include \"utils/fmgrtab.h\"\n\n"
           "const BuiltinFunctionRow fmgr_builtins[] = {\n"]
    rows = builtin_rows(rows)
    for r in rows:
        addr = r["prosrc"]
        out.append(f"\t{{{r['oid']}, \"{r['prosrc']}\", {r['nargs']}, "
                   f"{'true' if r['strict'] else 'false'}, {'true' if r['retset'] else 'false'}, {addr}}},\n")
    out.append("\t{0, nullptr, 0, false, false, nullptr}\n};\n\n")
    out.append(f"const int32 fmgr_nbuiltins = {len(rows)};\n")
    return "".join(out)


# ---------------------------------------------------------------------------
# The system catalogs, the columns of the core catalogs, their indexes and
# the catalog caches (vq_class.dat, vq_attribute.dat, vq_index.dat,
# vq_syscache.dat).

def flag(row, column):
    value = row[column]
    if value not in ("t", "f"):
        raise DataError(f"{row['where']}: {column} must be t or f")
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
        c["relisshared"] = flag(c, "relisshared")
        c["relhasoids"] = flag(c, "relhasoids")
        c["nailed"] = flag(c, "nailed")
        if c["nailed"] and c["reltype"] is None:
            raise DataError(f"{c['where']}: a nailed catalog needs its row type")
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
        if cat["columns"] and (not order or order[-1] is not cat):
            raise DataError(f"{a['where']}: the columns of {a['catalog']} must be together, "
                            f"in one file")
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
        if len(cat["columns"]) > MAX_BOOTSTRAP_COLUMNS:
            raise DataError(f"{a['where']}: {a['catalog']} has more than {MAX_BOOTSTRAP_COLUMNS} "
                            f"columns; bootstrap mode takes at most {MAX_BOOTSTRAP_COLUMNS}")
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
    rows = read_table(path, ["oid", "catalog", "indkey", "unique"], ["name"])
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
        if x["name"] is not None:
            # a name the data file gives, which programs outside the server
            # look the index up by
            if not re.fullmatch(r"vq_[a-z0-9_]+_index", x["name"]) or len(x["name"]) >= 64:
                raise DataError(f"{x['where']}: index name {x['name']!r} must be vq_..._index, under 64 bytes")
        elif cat["columns"]:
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


# The C type of a column of a fixed row record, by type name.
C_TYPES = {"name": "NameData", "oid": "Oid", "regproc": "Oid", "int4": "int32", "int2": "int16",
           "float4": "float", "bool": "bool", "char": "char", "xid": "TransactionId"}

# The vector types: of variable length but with a fixed header and never
# compressed, so a row record ends with the first one when it is not null
# and follows the fixed columns directly (its elements are read in place).
VECTOR_TYPES = {"oidvector": "oidvector", "int2vector": "int2vector"}
VECTOR_HEADER = 24


def alignments(types):
    """Bytes of each alignment code, read off the types: the smallest
    length of a fixed-length type aligned that way (char: 1, int2: 2, ...)."""
    sizes = {}
    for t in types:
        if t["typlen"] > 0:
            sizes[t["typalign"]] = min(t["typlen"], sizes.get(t["typalign"], t["typlen"]))
    for code in "csid":
        if code not in sizes:
            raise DataError(f"vq_type.dat: no fixed-length type has alignment {code}")
    return sizes

# The letters of the relation catalog's kind and persistence columns.
RELATION_LETTERS = [
    ("relpersistence", [("RELPERSISTENCE_PERMANENT", "p"), ("RELPERSISTENCE_UNLOGGED", "u"),
                        ("RELPERSISTENCE_TEMP", "t")]),
    ("relkind", [("RELKIND_RELATION", "r"), ("RELKIND_INDEX", "i"), ("RELKIND_SEQUENCE", "S"),
                 ("RELKIND_TOASTVALUE", "t"), ("RELKIND_VIEW", "v"),
                 ("RELKIND_COMPOSITE_TYPE", "c"), ("RELKIND_FOREIGN_TABLE", "f"),
                 ("RELKIND_MATVIEW", "m")]),
]

# The letters of the function catalog's argument modes.
PROC_LETTERS = [
    ("proargmodes", [("PROARGMODE_IN", "i"), ("PROARGMODE_OUT", "o"), ("PROARGMODE_INOUT", "b"),
                     ("PROARGMODE_VARIADIC", "v"), ("PROARGMODE_TABLE", "t")]),
]

# The letter macros each catalog's header defines, by catalog.
CATALOG_LETTERS = {"vq_class": RELATION_LETTERS, "vq_proc": PROC_LETTERS}


def fixed_part(cat, alignment):
    """The columns before the first one of variable length, each with its
    offset, and the record's size; a not-null vector column right after
    them ends the record (its header counts in the size, its elements not)."""
    cols, offset, maxalign = [], 0, 1
    for a in cat["columns"]:
        if a["attlen"] < 0:
            if a["type"] in VECTOR_TYPES and a["attnotnull"]:
                align = alignment[a["attalign"]]
                offset = (offset + align - 1) // align * align
                cols.append((a, offset))
                offset += VECTOR_HEADER
                maxalign = max(maxalign, align)
            break
        if a["type"] not in C_TYPES:
            raise DataError(f"{a['where']}: no C type for a fixed column of type {a['type']}")
        align = alignment[a["attalign"]]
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


def gen_row_record(cat, alignment):
    name = record_name(cat)
    cols, size = fixed_part(cat, alignment)
    if RECORD_SIZES.get(cat["relname"], size) != size:
        raise DataError(f"{cat['columns'][0]['where']}: the fixed part of {cat['relname']} is {size} bytes, "
                        f"not {RECORD_SIZES[cat['relname']]}")
    body = []
    if cat["relname"] in CATALOG_LETTERS:
        for column, letters in CATALOG_LETTERS[cat["relname"]]:
            body.append(f"/* {column} */\n")
            # the grammar's statement records carry the persistence letters too
            guard = letters[0][0] if column == "relpersistence" else None
            if guard:
                body.append(f"#ifndef {guard}\n")
            body += [f"#define {macro} '{letter}'\n" for macro, letter in letters]
            if guard:
                body.append("#endif\n")
            body.append("\n")
    if any(a["type"] in VECTOR_TYPES for a, _ in cols):
        body.append("#include \"vq_vectors.h\"\n\n")
    body.append(f"struct {name}\n{{\n")
    for a, offset in cols:
        ctype = C_TYPES.get(a["type"]) or VECTOR_TYPES[a["type"]]
        if ctype == "NameData" and name == "AttributeRecord":
            # the tuple code reads a column's name as a plain string
            body.append(f"\tchar\t\t{a['attname']}[NAMEDATALEN];\t/* {offset} */\n")
        else:
            body.append(f"\t{ctype}\t{a['attname']};\t/* {offset} */\n")
    body.append("};\n")
    if cat["relname"] == "vq_index":
        first, offset = cols[-1]
        body += [f"\n/* Offset of {first['attname']}, the first column of variable length, in a stored row. */\n",
                 f"constexpr Size kVqIndexKeyOffset = {offset};\n"]
    if name == "AttributeRecord":
        body.append("typedef AttributeRecord FormData_vq_attribute;\n")
    else:
        body.append(f"typedef {name} *Form_{cat['relname']};\n")
    body.append(f"\nstatic_assert(sizeof({name}) == {size}, \"{name} is {size} bytes\");\n")
    for a, offset in cols:
        body.append(f"static_assert(offsetof({name}, {a['attname']}) == {offset});\n")
    body.append("\n")
    body += column_numbers(cat)
    what = "column record" if name == "AttributeRecord" else "row record"
    return header(f"catalog/{cat['relname']}.h",
                  [f"The {what} of {cat['relname']}: its columns before the first one of",
                   "variable length (and a not-null vector right after them), at the",
                   "offsets a stored row has them, and the numbers of all its columns."],
                  "c.h", body, src=columns_file(cat))


def columns_file(cat):
    """The data file that gives a catalog's columns."""
    return os.path.basename(cat["columns"][0]["where"].rsplit(":", 1)[0])


def column_numbers(cat):
    """The attribute number of each column of a catalog, Anum_<catalog>_<column>
    (an AttrNumber, which is an int16), and the column count, Natts_<catalog>."""
    relname = cat["relname"]
    body = [f"/* Attribute numbers of the columns of {relname}, and their count. */\n"]
    body += [f"constexpr int16 Anum_{relname}_{a['attname']} = {a['attnum']};\n" for a in cat["columns"]]
    body.append(f"constexpr int Natts_{relname} = {len(cat['columns'])};\n")
    return body


def gen_relation_oids(catalogs, toast):
    """The catalogs' identifiers, and those of their TOAST tables and the
    TOAST tables' indexes (toast_oid::vq_proc, toast_oid::vq_proc_index)."""
    text = gen_oid_constants("relation", [(c["relname"], c["oid"]) for c in catalogs],
                             "catalog/vq_relation_oids.h",
                             ["Identifiers of the system catalogs, by catalog name:",
                              "relation_oid::vq_class is the identifier of vq_class; those of",
                              "their TOAST tables and of the TOAST tables' indexes by the catalog's",
                              "name: toast_oid::vq_proc, toast_oid::vq_proc_index."],
                             "vq_class.dat and vq_toast.dat")
    body = ["\nnamespace toast_oid\n{\n"]
    for r in toast:
        name = r["cat"]["relname"]
        body += [f"constexpr Oid {name} = {r['toastoid']};\n", f"constexpr Oid {name}_index = {r['indexoid']};\n"]
    body.append("}\n")
    at = text.index("\n#endif")
    return text[:at] + "".join(body) + text[at:]


def gen_index_oids(indexes):
    return gen_oid_constants("index", [(indexes[oid]["name"], oid) for oid in sorted(indexes)],
                             "catalog/vq_index_oids.h",
                             ["Identifiers of the indexes of the system catalogs, by index name:",
                              "index_oid::vq_class_oid_index is the identifier of vq_class_oid_index."],
                             "vq_index.dat")


# The kinds of catalog/vq_builtin_oids.h, in its order, with the data files
# whose rows they name by the rows' first column.
BUILTIN_OID_KINDS = [("collation", "vq_collation", "Collations: the database's default, and the plain ones."),
                     ("tablespace", "vq_tablespace",
                      "Tablespaces: \"base\" of every database, and \"global\" of the cluster-wide catalogs."),
                     ("database", "vq_database", "The template database, the one that exists from cluster creation on."),
                     ("namespace", "vq_namespace", "Schemas."),
                     ("language", "vq_language", "Languages of functions."),
                     ("role", "vq_authid",
                      "The role that creates the cluster; its name is that of the installing user."),
                     ("access_method", "vq_am", "Index access methods.")]

# The role name of vq_authid.dat that vq_mkcluster fills in, and the
# constant that stands for that role.
SUPERUSER_PLACEHOLDER = "VQ_SUPERUSER_NAME"
SUPERUSER_CONSTANT = "bootstrap_superuser"


def gen_builtin_oids(generic):
    """catalog/vq_builtin_oids.h: a namespace <kind>_oid per catalog of
    BUILTIN_OID_KINDS, a constant per row.  It needs nothing but c.h, so
    that client programs may include it too."""
    body = oid_namespaces([(kind, [(builtin_constant_name(r["values"][0], kind, r["where"]), r["oid"])
                                   for r in generic[catalog]], comment)
                           for kind, catalog, comment in BUILTIN_OID_KINDS])
    return header("catalog/vq_builtin_oids.h",
                  ["Identifiers of the built-in collations, tablespaces, template database,",
                   "schemas, languages, bootstrap superuser and access methods, by catalog name:",
                   "namespace_oid::vq_catalog is the identifier of the schema vq_catalog",
                   "(a C++ keyword gets a trailing underscore: collation_oid::default_).",
                   "Client programs see this header too."],
                  "c.h", body, src=", ".join(f"{catalog}.dat" for _, catalog, _ in BUILTIN_OID_KINDS))


# The kinds of built-in objects whose identifiers code names by generated
# constants (namespace <kind>_oid).  Each kind's rows give a name of their own: a function its
# entry-point name (several rows of one routine: name_<oid> besides), a type
# its name, a row of BUILTIN_OID_KINDS (collation, tablespace, database,
# schema, language, role, access method) its name (the superuser the
# constant bootstrap_superuser), an operator family or class
# its method and name (opfamily_oid::btree_integer_ops, one name per
# method), and an operator, whose symbol is no C++ name and is not unique,
# the constant of the function that implements it (operator_oid::int4eq).
OBJECT_KINDS = ("fn", "type", "operator", "opfamily", "opclass") + tuple(kind for kind, _, _ in BUILTIN_OID_KINDS)


def builtin_constant_name(name, kind, where):
    """The constant of a row of BUILTIN_OID_KINDS named name."""
    if name == SUPERUSER_PLACEHOLDER:
        name = SUPERUSER_CONSTANT
    if not name.isidentifier():
        raise DataError(f"{where}: {name!r} cannot name a constant {kind}_oid::{name}")
    return cxx_name(name)


def object_constants(datadir):
    """{kind: [(constant, oid)]} for the kinds of OBJECT_KINDS, read from the
    data files as they stand (the generator checks them first; the literal
    checker of scripts/ reads them without checking): the names that
    fmgroids.h, vq_type_oids.h, vq_builtin_oids.h, vq_operator_oids.h and
    vq_opclass_oids.h give.  A file that is not there gives no rows."""
    def lines(name):
        path = os.path.join(datadir, name + ".dat")
        return [(f"{path}:{n}", fields) for n, fields in data_lines(path)] if os.path.exists(path) else []

    out = {kind: [] for kind in OBJECT_KINDS}
    routines = [{"oid": int(f[0]), "prosrc": f[1]} for _, f in lines("vq_proc")
                if not (len(f) > 10 and "sql" in f[10].split(","))]
    out["fn"] = list(constant_names(routines))
    fn_name = {}
    for name, oid in out["fn"]:
        fn_name.setdefault(oid, name)
    out["type"] = [(cxx_name(f[1]), int(f[0])) for _, f in lines("vq_type")]
    names = {}
    for where, f in lines("vq_operator"):
        name = fn_name.get(int(f[5]) if f[5].isdigit() else -1)
        if name is None:
            raise DataError(f"{where}: operator {f[0]} calls no built-in routine to be named after")
        if name in names:
            raise DataError(f"{where}: operators {names[name]} and {f[8]} call one routine: "
                            f"their constants operator_oid::{name} would clash")
        names[name] = f[8]
        out["operator"].append((name, int(f[8])))
    for _, f in lines("vq_opclass"):
        family, _, family_name = f[5].partition(":")
        if family_name:
            out["opfamily"].append((f"{f[1]}_{family_name}", int(family)))
        if f[0] != "-":
            out["opclass"].append((f"{f[1]}_{f[2]}", int(f[0])))
    for kind, catalog, _ in BUILTIN_OID_KINDS:
        out[kind] = [(builtin_constant_name(f[1], kind, where), int(f[0])) for where, f in lines(catalog)]
    return out


def gen_operator_oids(constants):
    return gen_oid_constants("operator", constants["operator"], "catalog/vq_operator_oids.h",
                             ["Identifiers of the built-in operators, by the entry-point name of the",
                              "function each calls: operator_oid::int4eq is the identifier of",
                              "= (int4, int4), whose function is int4eq."], "vq_operator.dat and vq_proc.dat")


def gen_opclass_oids(constants):
    body = oid_namespaces([(kind, constants[kind], None) for kind in ("opfamily", "opclass")])
    return header("catalog/vq_opclass_oids.h",
                  ["Identifiers of the built-in operator families and classes, by access",
                   "method and name: opfamily_oid::btree_integer_ops is the identifier of the",
                   "B-tree family integer_ops, opclass_oid::btree_int4_ops that of its class",
                   "int4_ops."], "c.h", body, src="vq_opclass.dat")


def c_bool(b):
    return "true" if b else "false"


def gen_core_catalogs(described, indexes, alignment):
    out = [GENERATED.format(src="vq_class.dat, vq_attribute.dat and vq_index.dat"),
           "/*\n * vq_core_catalogs.cpp\n *\t  The built-in column records of the core catalogs.\n */\n"
           "#include \"vortaq.h\"\n\n#include \"catalog/vq_core_catalogs.h\"\n\n"]
    record_columns = [a["attname"] for a, _ in fixed_part(described_by_name(described, "vq_attribute"), alignment)[0]]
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
    named = {cat["relname"] for cat in described}
    for oid in sorted(indexes):
        x = indexes[oid]
        # only the indexes of described catalogs are named here
        name = x["name"] if x["cat"]["relname"] in named else None
        keys = x["keys"] + [0] * (4 - len(x["keys"]))
        out.append(f"\t{{{oid}, {x['cat']['oid']}, {c_string(name)}, {c_bool(x['unique'])}, "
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


# ---------------------------------------------------------------------------
# The rows of every catalog and the bootstrap script.

# The catalogs created first, with the bootstrap flag and without any
# catalog rows of their own, in this order: the type rows come first, so
# that the columns of every later catalog find their types.
BOOTSTRAP_CATALOGS = ("vq_type", "vq_proc", "vq_attribute", "vq_class")

# The catalogs whose rows a data file gives column by column (see the
# header of each file).
GENERIC_ROW_FILES = ("vq_namespace", "vq_am", "vq_language", "vq_collation", "vq_authid",
                     "vq_database", "vq_tablespace", "vq_range", "vq_conversion",
                     "vq_ts_parser", "vq_ts_template", "vq_ts_dict", "vq_ts_config", "vq_ts_config_map")

# Bootstrap mode holds at most this many columns per relation.
MAX_BOOTSTRAP_COLUMNS = 40

# The owner of every built-in object, the schema of every built-in object
# that lives in one, the catalogs' default tablespace and frozen horizons.
SUPERUSER_OID = 10
FROZEN_XID = 3
FIRST_MULTIXACT = 1

# The strategies of the operators an operator class's members carry, by
# method, and the support functions whose argument types are checked.
STRATEGY_OPERATORS = {"btree": ["<", "<=", "=", ">=", ">"], "hash": ["="], "gist": None, "spgist": None, "gin": None}

# Methods whose classes list their operators as strategy=operator entries.
LISTED_STRATEGY_METHODS = ("gist", "spgist")

# The GIN array classes share their family's operators, written once over this type.
GIN_OPERATOR_TYPE = "anyarray"

# The B-tree family by which GiST ordering operators (float8 distances) sort.
ORDER_BY_SORT_FAMILY = 7103


def gist_operators(r):
    """The operator members of a GiST line: entries strategy=operator, with
    (righttype) when the right operand is another type and /o for an
    ordering operator: (strategy, name, right type or None, ordering)."""
    if r.get("operators") is None:
        raise DataError(f"{r['where']}: a {r['method']} class names its operators")
    members = []
    for entry in r["operators"].split(","):
        strategy, sep, rest = entry.partition("=")
        ordering = rest.endswith("/o")
        if ordering:
            rest = rest[:-2]
        name, _, right = rest.partition("(")
        if not sep or not strategy.isdigit() or (right and not right.endswith(")")):
            raise DataError(f"{r['where']}: bad gist operator entry {entry!r}")
        members.append((int(strategy), name, right[:-1] if right else None, ordering))
    return members

# The system columns every catalog row has, by column number, with their
# types: -2 only when the rows carry OIDs.
SYSTEM_COLUMNS = [(-1, "ctid", "tid"), (-2, "oid", "oid"), (-3, "xmin", "xid"),
                  (-4, "cmin", "cid"), (-5, "xmax", "xid"), (-6, "cmax", "cid"),
                  (-7, "tableoid", "oid")]

# The words of the bootstrap language; a value equal to one is quoted.
SCRIPT_KEYWORDS = {"open", "close", "create", "OID", "bootstrap", "shared_relation",
                   "without_oids", "rowtype_oid", "_null_", "insert", "declare", "build",
                   "indices", "unique", "index", "on", "using", "toast"}

NULL = None


class OidRegistry:
    """Every built-in OID with the data line that gives it: an OID may be
    given once across all the data files."""

    def __init__(self):
        self.where = {}

    def add(self, oid, where):
        if not 0 < oid < 10000:
            raise DataError(f"{where}: OID {oid} is not between 1 and 9999")
        if oid in self.where:
            raise DataError(f"{where}: OID {oid} is already used at {self.where[oid]}")
        self.where[oid] = where


def script_value(value):
    """A column value as the bootstrap language reads it: a plain word when
    it is one, else a double-quoted identifier.  Inside the quotes the
    reader resolves backslash escapes, takes a single quote as the escape
    of the character after it and ends the string at the first double
    quote, so a backslash and a single quote are written doubled and a
    double quote as the octal escape 042."""
    if value is NULL:
        return "_null_"
    if isinstance(value, bool):
        return "t" if value else "f"
    text = str(value)
    if text and all(c.isascii() and (c.isalnum() or c in "_-") for c in text) \
            and text not in SCRIPT_KEYWORDS:
        return text
    return '"' + text.replace("\\", "\\\\").replace("'", "''").replace('"', "\\042") + '"'


def read_generic_rows(path, cat, procs):
    """Rows of a data file that gives each column of a catalog in order, the
    row's OID first when its rows carry one: (oid, values) pairs.  Columns
    of type regproc must name a function row or be 0."""
    ncols = len(cat["columns"])
    width = ncols + (1 if cat["relhasoids"] else 0)
    rows = []
    for lineno, fields in data_lines(path):
        where = f"{path}:{lineno}"
        if len(fields) != width:
            raise DataError(f"{where}: expected {width} fields, found {len(fields)}")
        oid = None
        if cat["relhasoids"]:
            try:
                oid = int(fields[0])
            except ValueError:
                raise DataError(f"{where}: the OID must be a number") from None
            fields = fields[1:]
        values = []
        for a, v in zip(cat["columns"], fields):
            if v == "_null_":
                if a["attnotnull"]:
                    raise DataError(f"{where}: column {a['attname']} cannot be null")
                values.append(NULL)
                continue
            if a["type"] == "regproc" and (not v.isdigit() or (v != "0" and int(v) not in procs)):
                raise DataError(f"{where}: {a['attname']} names no function {v!r}")
            values.append("" if v == '""' else v)
        rows.append({"oid": oid, "values": values, "where": where})
    return rows


def read_toast(path, catalogs, registry):
    rows = read_table(path, ["catalog", "toastoid", "indexoid"])
    for r in rows:
        cat = catalogs.get(r["catalog"])
        if cat is None:
            raise DataError(f"{r['where']}: no catalog {r['catalog']!r} in vq_class.dat")
        r["cat"] = cat
        for column in ("toastoid", "indexoid"):
            r[column] = number(r, column)
            registry.add(r[column], r["where"])
        if not any(a["attlen"] == -1 and a["attstorage"] != "p" for a in cat["columns"]):
            raise DataError(f"{r['where']}: {cat['relname']} has no column that a TOAST table holds")
    return rows


def same_representation(argtypes, intype, types):
    """Whether a support function declared over argtypes takes values of
    intype as they are: each argument is "internal" (a routine that SQL
    cannot call, handed the stored value as it is), or a fixed-length type
    stored like intype (length and by-value alike)."""
    def layout(name):
        t = types.get(name)
        return (t["typlen"], t["typbyval"]) if t is not None and t["typlen"] > 0 else None

    return argtypes is not None and all(
        a == "internal" or (layout(a) is not None and layout(a) == layout(intype)) for a in argtypes)


def family_members(r, fam_oid, am, left, right, procs, op_oids, types, tnames, registry):
    """The operator and support members over (left, right) that line r
    gives its family: the strategies' operators, then the support
    functions, numbered from r's members column."""
    amops, amprocs = [], []
    member = number(r, "members")
    if r["method"] in LISTED_STRATEGY_METHODS:
        entries = gist_operators(r)
    elif r["method"] == "gin":
        # The line that defines the family gives the shared operators.
        entries = gist_operators(r) if ":" in r["family"] else []
    else:
        operators = STRATEGY_OPERATORS[r["method"]]
        if r.get("operators") is not None:
            operators = r["operators"].split(",")
            if len(operators) != len(STRATEGY_OPERATORS[r["method"]]):
                raise DataError(f"{r['where']}: {r['method']} has "
                                f"{len(STRATEGY_OPERATORS[r['method']])} strategies")
        entries = [(strategy, opname, None, False) for strategy, opname in enumerate(operators, 1)]
    lefttype = type_oid({**r, "l": left}, "l", tnames)
    righttype = type_oid({**r, "r": right}, "r", tnames)
    # The array classes' operators are the family's, over anyarray; other GIN classes name their own.
    gin_array = r["method"] == "gin" and left.startswith("_")
    opleft = GIN_OPERATOR_TYPE if gin_array else left
    for strategy, opname, opright, ordering in entries:
        opright = opright or (GIN_OPERATOR_TYPE if gin_array else right)
        opr = op_oids.get((opname, opleft, opright))
        if opr is None:
            raise DataError(f"{r['where']}: no operator {opname} ({opleft}, {opright}) "
                            f"for strategy {strategy}")
        registry.add(member, r["where"])
        amops.append({"oid": member,
                      "values": [fam_oid, type_oid({**r, "l": opleft}, "l", tnames),
                                 type_oid({**r, "r": opright}, "r", tnames), strategy,
                                 "o" if ordering else "s", opr, am,
                                 ORDER_BY_SORT_FAMILY if ordering else 0],
                      "method": r["method"], "opr": opr})
        member += 1
    support = [x for x in r["support"].split(",") if x and x != "-"]
    if not support and left == right:
        raise DataError(f"{r['where']}: a class needs its support function 1")
    for num, proc in enumerate(support, 1):
        declared = procs.get(int(proc) if proc.isdigit() else -1, {}).get("argtypes")
        if r["method"] in LISTED_STRATEGY_METHODS or r["method"] == "gin":
            args = declared
        elif num == 1:
            args = [left, right] if r["method"] == "btree" else [left]
            if left == right and declared != args and declared is not None \
                    and len(declared) == len(args) and same_representation(declared, left, types):
                args = declared
        else:
            args = declared
        oid = proc_ref({"where": r["where"], "proc": proc}, "proc", procs, args,
                       "int4" if num == 1 and r["method"] not in LISTED_STRATEGY_METHODS else None)
        registry.add(member, r["where"])
        amprocs.append({"oid": member, "values": [fam_oid, lefttype, righttype, num, oid]})
        member += 1
    return amops, amprocs


def read_opclasses(path, ams, tnames, procs, op_oids, registry, types):
    """Operator classes, their families and the families' members; a line
    whose oid is - gives a family cross-type members over two types."""
    rows = []
    for lineno, fields in data_lines(path):
        if len(fields) not in (8, 9):
            raise DataError(f"{path}:{lineno}: expected 8 or 9 fields, found {len(fields)}")
        row = dict(zip(["oid", "method", "opcname", "intype", "default", "family", "members",
                        "support", "operators"], fields))
        row["where"] = f"{path}:{lineno}"
        rows.append(row)
    families, classes, amops, amprocs = {}, [], [], []
    seen, pairs = set(), set()
    for r in rows:
        am = ams.get(r["method"])
        if am is None or r["method"] not in STRATEGY_OPERATORS:
            raise DataError(f"{r['where']}: no access method {r['method']!r} with known strategies")
        fam_oid, _, fam_name = r["family"].partition(":")
        try:
            fam_oid = int(fam_oid)
        except ValueError:
            raise DataError(f"{r['where']}: family must be oid or oid:name") from None
        if r["oid"] == "-":
            left, _, right = r["intype"].partition(",")
            if fam_name or not right or left == right:
                raise DataError(f"{r['where']}: cross-type members name two types and a family "
                                f"an earlier line defines")
        else:
            r["intype"], _, keytype = r["intype"].partition(":")
            left = right = r["intype"]
        if fam_name:
            if fam_oid in families:
                raise DataError(f"{r['where']}: operator family {fam_oid} defined twice")
            if any(f["method"] == am and f["name"] == fam_name for f in families.values()):
                raise DataError(f"{r['where']}: operator family name {fam_name} used twice")
            registry.add(fam_oid, r["where"])
            families[fam_oid] = {"oid": fam_oid, "method": am, "name": fam_name, "where": r["where"]}
        elif fam_oid not in families or families[fam_oid]["method"] != am:
            raise DataError(f"{r['where']}: family {fam_oid} names no operator family of {r['method']}")
        if (fam_oid, left, right) in pairs:
            raise DataError(f"{r['where']}: family {fam_oid} has members over ({left}, {right}) twice")
        pairs.add((fam_oid, left, right))
        if r["oid"] != "-":
            r["oid"] = number(r, "oid")
            registry.add(r["oid"], r["where"])
            intype = type_oid(r, "intype", tnames)
            default = flag(r, "default")
            if (r["method"], r["opcname"]) in seen:
                raise DataError(f"{r['where']}: operator class {r['opcname']} defined twice")
            seen.add((r["method"], r["opcname"]))
            classes.append({"oid": r["oid"], "method": am, "name": r["opcname"], "family": fam_oid,
                            "intype": intype, "typename": r["intype"], "default": default,
                            "keytype": type_oid({**r, "k": keytype}, "k", tnames) if keytype else 0,
                            "where": r["where"]})
        ops, supports = family_members(r, fam_oid, am, left, right, procs, op_oids, types, tnames,
                                       registry)
        amops += ops
        amprocs += supports
    return families, classes, amops, amprocs


def index_opclasses(x, classes, casts, tnames):
    """The B-tree class of each key column of a catalog index: the default
    class of the column's type, or of the type it is binary-coercible to."""
    by_type = {c["typename"]: c for c in classes if c["default"] and c["method"] == 403}
    result = []
    for k in x["keys"]:
        tname = "oid" if k == -2 else x["cat"]["columns"][k - 1]["type"]
        c = by_type.get(tname)
        if c is None:
            for cast in casts:
                if cast["source"] == tname and cast["func"] == "-" and cast["target"] in by_type:
                    c = by_type[cast["target"]]
                    break
        if c is None:
            raise DataError(f"{x['where']}: no B-tree operator class for a key column of type {tname}")
        result.append(("oid" if k == -2 else x["cat"]["columns"][k - 1]["attname"], c["name"]))
    return result


def check_proc_types(rows, tnames):
    """Every argument and result type a function row names is a type row."""
    for r in rows:
        for name in (r["argtypes"] or []) + [r["rettype"]] + [t for _, t in r["outputs"]]:
            if name is not None and name not in tnames:
                raise DataError(f"{r['where']}: unknown type {name!r}")


def array_literal(items):
    """An array value's text form; the elements are numbers, letters or
    identifiers, which need no quotes."""
    return "{" + ",".join(str(i) for i in items) + "}"


def datum_bytes(r, text, t, elem_oid):
    """The stored bytes of a default value of type t, as the node text of a
    constant shows them (a by-value datum as the eight bytes of the word)."""
    name = t["typname"]
    try:
        if name == "bool" and text in ("true", "false"):
            return struct.pack("<q", int(text == "true"))
        if name in ("int2", "int4", "int8", "oid"):
            value = int(text)
            if name == "oid" or value < 0 and name != "int8":
                value &= 0xFFFFFFFF  # a 32-bit value's word holds it unsigned
            return struct.pack("<Q", value & 0xFFFFFFFFFFFFFFFF)
        if name == "float8":
            return struct.pack("<d", float(text))
    except ValueError:
        pass
    else:
        if name in ("text", "varchar"):
            data = text.encode("utf-8")
            return struct.pack("<I", (4 + len(data)) << 2) + data
        if t["typelem"] != "-" and t["typlen"] == -1 and text == "{}":
            # the empty array: header word, no dimensions, no null bitmap, element type
            return struct.pack("<IiiI", 16 << 2, 0, 0, elem_oid)
    raise DataError(f"{r['where']}: default {text!r} of type {name} cannot be written")


def proc_defaults_text(r, tnames, by_type, collations):
    """proargdefaults of a function row: the node text of the list of its
    default values, as constants of the last arguments' types."""
    consts = []
    for text, tname in zip(r["defaults"], r["argtypes"][len(r["argtypes"]) - len(r["defaults"]):]):
        t = by_type[tname]
        elem = tnames[t["typelem"]] if t["typelem"] != "-" else 0
        data = datum_bytes(r, text, t, elem)
        byval = t["typbyval"] == "t"
        coll = collations[t["typcollation"]] if t["typcollation"] != "-" else 0
        length = t["typlen"] if byval else len(data)
        shown = " ".join(str(b - 256 if b > 127 else b) for b in data)
        consts.append(f"{{CONST :consttype {tnames[tname]} :consttypmod -1 :constcollid {coll} "
                      f":constlen {t['typlen']} :constbyval {'true' if byval else 'false'} "
                      f":constisnull false :location -1 :constvalue {length} [ {shown} ]}}")
    return "(" + " ".join(consts) + ")"


def proc_row(r, tnames, langs, by_type, collations):
    def toid(name):
        return 0 if name is None else tnames[name]

    argtypes = r["argtypes"] if r["argtypes"] is not None else [None] * r["nargs"]
    variadic = 0
    if "variadic" in r["flags"] and r["argtypes"] is not None:
        last = r["argtypes"][-1]
        variadic = tnames[last] if last == "any" else r["elem_of"].get(last, 0)
        if not variadic:
            raise DataError(f"{r['where']}: the variadic argument of type {last} is not an array")
    return [r["proname"], 11, SUPERUSER_OID, langs[r["lang"]], 1, 1000 if r["retset"] else 0,
            variadic, 0, r["prosrc"] == "aggregate_dummy", "window" in r["flags"],
            "security_definer" in r["flags"], "leakproof" in r["flags"], r["strict"], r["retset"],
            r["volatile"], r["nargs"], len(r["defaults"]), toid(r["rettype"]),
            " ".join(str(toid(t)) for t in argtypes)] + proc_arguments(r, tnames) + [
            proc_defaults_text(r, tnames, by_type, collations) if r["defaults"] else NULL,
            r["prosrc"], NULL if r["library"] is None else "$libdir/" + r["library"], NULL, NULL]


def proc_arguments(r, tnames):
    """proallargtypes, proargmodes and proargnames of a function row: the
    first two only with output columns (listed after the inputs), the names
    when the row gives them."""
    names = r["argnames"] + [name for name, _ in r["outputs"]]
    if not r["outputs"]:
        return [NULL, NULL, array_literal(names) if names else NULL]
    types = r["argtypes"] + [t for _, t in r["outputs"]]
    return [array_literal(tnames[t] for t in types),
            array_literal(["i"] * r["nargs"] + ["o"] * len(r["outputs"])), array_literal(names)]


def type_row(t, tnames, relids, nsps, collations):
    def ref(name):
        return 0 if name == "-" else tnames[name]

    def proc(column):
        return 0 if t[column] == "-" else int(t[column])

    coll = 0
    if t["typcollation"] != "-":
        if t["typcollation"] not in collations:
            raise DataError(f"{t['where']}: typcollation names no collation {t['typcollation']!r}")
        coll = collations[t["typcollation"]]
    if t["typnamespace"] not in nsps:
        raise DataError(f"{t['where']}: typnamespace names no schema {t['typnamespace']!r}")
    return [t["typname"], nsps[t["typnamespace"]], SUPERUSER_OID, t["typlen"], t["typbyval"] == "t",
            t["typtype"], t["typcategory"], t["typispreferred"] == "t", True, t["typdelim"],
            relids[t["typrelid"]] if t["typrelid"] != "-" else 0, ref(t["typelem"]),
            ref(t["typarray"]), proc("typinput"), proc("typoutput"), proc("typreceive"),
            proc("typsend"), proc("typmodin"), proc("typmodout"), proc("typanalyze"),
            t["typalign"], t["typstorage"], False, 0, -1, 0, coll, NULL, NULL, NULL]


def attribute_rows(cat, tnames, by_type):
    rows = []
    for a in cat["columns"]:
        rows.append([cat["oid"], a["attname"], a["atttypid"], -1, a["attlen"], a["attnum"],
                     a["attndims"], -1, -1, a["attbyval"], a["attstorage"], a["attalign"],
                     a["attnotnull"], False, False, True, 0, a["attcollation"], NULL, NULL, NULL])
    for attnum, name, tname in SYSTEM_COLUMNS:
        if attnum == -2 and not cat["relhasoids"]:
            continue
        t = by_type[tname]
        rows.append([cat["oid"], name, tnames[tname], 0, t["typlen"], attnum, 0, -1, -1,
                     t["typbyval"] == "t", "p", t["typalign"], True, False, False, True, 0, 0,
                     NULL, NULL, NULL])
    return rows


def class_row(cat):
    return [cat["relname"], 11, cat["reltype"] or 0, 0, SUPERUSER_OID, 0, 0, 0, 0, 0, 0, 0, 0,
            False, cat["relisshared"], "p", "r", len(cat["columns"]), 0, cat["relhasoids"], False,
            False, False, False, True, FROZEN_XID, FIRST_MULTIXACT, NULL, NULL]


def gen_bootstrap_script(data):
    """The bootstrap script: the core catalogs with their rows, every other
    catalog with its rows, the pins, the TOAST tables and the indexes."""
    catalogs, rows_of = data["catalogs"], data["rows"]
    out = ["# Generated by src/backend/catalog/gen_catalog.py from the catalog data files; "
           "do not edit.\n"]

    def create(cat, boot):
        words = ["create", cat["relname"], str(cat["oid"])]
        if boot:
            words.append("bootstrap")
        if cat["relisshared"]:
            words.append("shared_relation")
        if not cat["relhasoids"]:
            words.append("without_oids")
        if cat["reltype"]:
            words += ["rowtype_oid", str(cat["reltype"])]
        cols = [f"{a['attname']} = {a['type']}" for a in cat["columns"]]
        out.append(" ".join(words) + "\n (\n " + ",\n ".join(cols) + "\n )\n")

    def inserts(cat):
        for oid, values in rows_of.get(cat["relname"], []):
            if len(values) != len(cat["columns"]):
                raise DataError(f"{cat['relname']}: a row of {len(values)} values for "
                                f"{len(cat['columns'])} columns")
            head = f"insert OID = {oid} ( " if oid is not None else "insert ( "
            out.append(head + " ".join(script_value(v) for v in values) + " )\n")

    for name in BOOTSTRAP_CATALOGS:
        cat = catalogs[name]
        create(cat, True)
        inserts(cat)
        out.append(f"close {name}\n")
    for cat in sorted(catalogs.values(), key=lambda c: c["oid"]):
        if cat["relname"] in BOOTSTRAP_CATALOGS:
            continue
        create(cat, False)
        if rows_of.get(cat["relname"]) and cat["relname"] not in PIN_CATALOGS:
            out.append(f"open {cat['relname']}\n")
            inserts(cat)
            out.append(f"close {cat['relname']}\n")
    # The pins come after every other row.  Rows are inserted without index
    # entries, so they go in before the indexes are built, which indexes them.
    for name in PIN_CATALOGS:
        out.append(f"open {name}\n")
        inserts(catalogs[name])
        out.append(f"close {name}\n")
    for r in data["toast"]:
        out.append(f"declare toast {r['toastoid']} {r['indexoid']} on {r['cat']['relname']}\n")
    for oid in sorted(data["indexes"]):
        x = data["indexes"][oid]
        params = ", ".join(f"{col} {opc}" for col, opc in x["opclasses"])
        unique = "unique " if x["unique"] else ""
        out.append(f"declare {unique}index {x['name']} {oid} on {x['cat']['relname']} "
                   f"using btree({params})\n")
    out.append("build indices\n")
    return "".join(out)


def catalog_rows(data):
    """The rows of every catalog, as lists of column values, by catalog name."""
    catalogs, tnames = data["catalogs"], data["tnames"]
    procs, types, by_type = data["procs"], data["types"], data["by_type"]
    rows = {}

    def put(name, oid, values):
        rows.setdefault(name, []).append((oid, values))

    generic = data["generic"]
    nsps = {r["values"][0]: r["oid"] for r in generic["vq_namespace"]}
    collations = {r["values"][0]: r["oid"] for r in generic["vq_collation"]}
    langs = {r["values"][0]: r["oid"] for r in generic["vq_language"]}
    for name in PROC_LANGUAGES:
        if name not in langs:
            raise DataError(f"vq_language.dat: no language {name}")
    relids = {name: cat["oid"] for name, cat in catalogs.items()}
    elem_of = {t["typname"]: tnames[t["typelem"]] for t in types if t["typelem"] != "-"}
    for t in types:
        rel = t["typrelid"]
        if rel != "-" and rel not in catalogs:
            raise DataError(f"{t['where']}: typrelid names no catalog {rel!r}")
        # the row types of the other catalogs come with the catalogs' creation
        if rel == "-" or rel in BOOTSTRAP_CATALOGS:
            put("vq_type", t["oid"], type_row(t, tnames, relids, nsps, collations))
    for r in procs:
        r["elem_of"] = elem_of
        put("vq_proc", r["oid"], proc_row(r, tnames, langs, by_type, collations))
    for name in BOOTSTRAP_CATALOGS:
        for values in attribute_rows(catalogs[name], tnames, by_type):
            put("vq_attribute", None, values)
        put("vq_class", catalogs[name]["oid"], class_row(catalogs[name]))
    for name, grows in generic.items():
        for r in grows:
            put(name, r["oid"], r["values"])
    op_oids = data["op_oids"]
    mergeable = {a["opr"] for a in data["amops"] if a["method"] == "btree"}
    hashable = {a["opr"] for a in data["amops"] if a["method"] == "hash"}
    for op in data["ops"]:
        # "-" is no operator here, even where an operator named - has the operand types.
        com = 0 if op["commutator"] == "-" else op_oids.get((op["commutator"], op["right"], op["left"]), 0)
        neg = 0 if op["negator"] == "-" else op_oids.get((op["negator"], op["left"], op["right"]), 0)
        rest, join = operator_estimators(op)
        put("vq_operator", op["oid"],
            [op["name"], 11, SUPERUSER_OID, op["kind"], op["name"] == "=" and op["oid"] in mergeable,
             op["oid"] in hashable, op["left_oid"], op["right_oid"], op["result_oid"], com, neg,
             op["proc_oid"], rest, join])
    for c in data["casts"]:
        put("vq_cast", c["oid"], [c["source_oid"], c["target_oid"], c["func_oid"], c["context"],
                                  "f" if c["func_oid"] else "b"])
    for a in data["aggs"]:
        fn = data["proc_by_oid"][int(a["aggfnoid"])]
        sortop = 0 if a["sortop"] == "-" else op_oids[(a["sortop"], fn["argtypes"][0], fn["argtypes"][0])]
        put("vq_aggregate", None, [int(a["aggfnoid"]), a["transfn_oid"], a["finalfn_oid"], sortop,
                                   a["transtype_oid"], NULL if a["initval"] == "-" else a["initval"]])
    for f in data["families"].values():
        put("vq_opfamily", f["oid"], [f["method"], f["name"], 11, SUPERUSER_OID])
    for c in data["classes"]:
        put("vq_opclass", c["oid"], [c["method"], c["name"], 11, SUPERUSER_OID, c["family"],
                                     c["intype"], c["default"], c["keytype"]])
    for a in data["amops"]:
        put("vq_amop", a["oid"], a["values"])
    for a in data["amprocs"]:
        put("vq_amproc", a["oid"], a["values"])
    # Pins: every built-in object of a database, and the built-in role and
    # tablespaces, which nothing may drop.
    pins = [(relids["vq_class"], oid) for oid in sorted(relids.values())]
    pins += [(relids["vq_class"], oid) for oid in sorted(data["indexes"])]
    pins += [(relids["vq_class"], oid) for r in data["toast"] for oid in (r["toastoid"], r["indexoid"])]
    pins += [(relids[name], oid) for name in rows if name in PINNED_CATALOGS
             for oid, _ in rows[name] if oid is not None]
    pins += [(relids["vq_type"], cat["reltype"]) for cat in catalogs.values()
             if cat["reltype"] and cat["relname"] not in BOOTSTRAP_CATALOGS]
    pins += [(relids["vq_namespace"], oid) for name, oid in nsps.items() if name != "public"]
    for classid, oid in pins:
        put("vq_depend", None, [0, 0, 0, classid, oid, 0, "p"])
    for classid, oid in [(relids["vq_authid"], SUPERUSER_OID)] + \
            [(relids["vq_tablespace"], r["oid"]) for r in generic["vq_tablespace"]]:
        put("vq_shdepend", None, [0, 0, 0, 0, classid, oid, "p"])
    return rows


# The selectivity estimators of the binary comparison and pattern operators
# (restriction, join), by operator name: equality, inequality, the two range
# directions, LIKE, ILIKE and the regular-expression matches (those only
# with a text or bytea pattern), and the array containment operators.  Every
# other operator has none (0).
COMPARISON_ESTIMATORS = {
    "=": (101, 105), "<>": (102, 106), "<": (103, 107), "<=": (103, 107), ">": (104, 108), ">=": (104, 108),
}
PATTERN_ESTIMATORS = {
    "~~": (1819, 1825), "!~~": (1822, 1828), "~~*": (1814, 1816), "!~~*": (1815, 1817),
    "~": (1818, 1824), "!~": (1821, 1827), "~*": (1820, 1826), "!~*": (1823, 1829),
}
PATTERN_TYPES = (17, 25)  # bytea, text
# The array containment operators (overlap, contains, contained by) over anyarray.
ARRAY_CONTAINMENT_ESTIMATORS = {"&&": (3817, 3818), "@>": (3817, 3818), "<@": (3817, 3818)}
ANYARRAY_OID = 2277
# The text-search match between a vector and a query, either way round.
TSMATCH_ESTIMATORS = (3686, 3687)
TSMATCH_OPERANDS = ((3614, 3615), (3615, 3614))
# The range operators that rangesel estimates, by operator OID: ordering,
# overlap, containment either way (of a range or an element) and the
# positional ones; the ordering ones keep the comparison join estimators.
# Any other range operator (adjacency) has no estimator, so the planner's
# default selectivity applies: rangesel has no estimate for it.
RANGESEL_OID = 3169
RANGESEL_OPERATORS = frozenset(range(3884, 3897))
# The fixed estimators of the geometric operators between two geometric
# operands: overlap (areasel), position (positionsel), containment
# (contsel) and sameness (eqsel).
GEOMETRIC_TYPES = ("point", "lseg", "line", "box", "path", "polygon", "circle")
GEOMETRIC_ESTIMATORS = {
    "&&": (139, 140), "@>": (1302, 1303), "<@": (1302, 1303), "~=": (101, 105),
    **{name: (1300, 1301) for name in ("<<", ">>", "&<", "&>", "<<|", "|>>", "&<|", "|&>", "<^", ">^")},
}


def operator_estimators(op):
    if op["kind"] != "b":
        return 0, 0
    if op["oid"] in RANGESEL_OPERATORS:
        return RANGESEL_OID, COMPARISON_ESTIMATORS.get(op["name"], (0, 0))[1]
    if op["name"] in COMPARISON_ESTIMATORS and op["result_oid"] == 16:
        return COMPARISON_ESTIMATORS[op["name"]]
    if op["name"] in PATTERN_ESTIMATORS and op["right_oid"] in PATTERN_TYPES:
        return PATTERN_ESTIMATORS[op["name"]]
    if op["name"] in ARRAY_CONTAINMENT_ESTIMATORS and op["left_oid"] == ANYARRAY_OID \
            and op["right_oid"] == ANYARRAY_OID:
        return ARRAY_CONTAINMENT_ESTIMATORS[op["name"]]
    if op["name"] == "@@" and (op["left_oid"], op["right_oid"]) in TSMATCH_OPERANDS:
        return TSMATCH_ESTIMATORS
    if op["name"] in GEOMETRIC_ESTIMATORS and op["result_oid"] == 16 \
            and op["left"] in GEOMETRIC_TYPES and op["right"] in GEOMETRIC_TYPES:
        return GEOMETRIC_ESTIMATORS[op["name"]]
    return 0, 0


# The catalogs of the pins: local and shared dependency rows.
PIN_CATALOGS = ("vq_depend", "vq_shdepend")

# Catalogs whose built-in rows are pinned (the schemas apart: the public
# schema may be dropped).
PINNED_CATALOGS = ("vq_type", "vq_proc", "vq_am", "vq_language", "vq_collation", "vq_operator",
                   "vq_cast", "vq_opfamily", "vq_opclass", "vq_amop", "vq_amproc", "vq_conversion")


def read_catalog_data(datadir, rows, types, tnames, ops, casts, aggs, catalogs,
                      catalog_names, indexes):
    """Every data file beyond the function and type tables, checked across
    files: one use of each OID, every named object defined."""
    registry = OidRegistry()
    for r in rows:
        registry.add(r["oid"], r["where"])
    for t in types:
        registry.add(t["oid"], t["where"])
    for c in catalogs:
        registry.add(c["oid"], c["where"])
        if not c["columns"]:
            raise DataError(f"{c['where']}: the columns of {c['relname']} are not described")
    for oid, x in indexes.items():
        registry.add(oid, x["where"])
    for op in ops:
        registry.add(op["oid"], op["where"])
    for c in casts:
        registry.add(c["oid"], c["where"])
    generic = {}
    for name in GENERIC_ROW_FILES:
        generic[name] = read_generic_rows(os.path.join(datadir, name + ".dat"),
                                          catalog_names[name], {r["oid"] for r in rows})
        for r in generic[name]:
            if r["oid"] is not None:
                registry.add(r["oid"], r["where"])
    ams = {r["values"][0]: r["oid"] for r in generic["vq_am"]}
    op_oids = {(op["name"], op["left"], op["right"]): op["oid"] for op in ops}
    families, classes, amops, amprocs = read_opclasses(
        os.path.join(datadir, "vq_opclass.dat"), ams, tnames, {r["oid"]: r for r in rows},
        op_oids, registry, {t["typname"]: t for t in types})
    toast = read_toast(os.path.join(datadir, "vq_toast.dat"), catalog_names, registry)
    for x in indexes.values():
        x["opclasses"] = index_opclasses(x, classes, casts, tnames)
    names = {}
    for x in indexes.values():
        if x["name"] in names:
            raise DataError(f"{x['where']}: index name {x['name']} is also index {names[x['name']]}'s")
        names[x["name"]] = x["oid"]
    data = {"catalogs": catalog_names, "tnames": tnames, "procs": rows, "types": types,
            "by_type": {t["typname"]: t for t in types}, "ops": ops, "casts": casts, "aggs": aggs,
            "generic": generic, "families": families, "classes": classes, "amops": amops,
            "amprocs": amprocs, "toast": toast, "indexes": indexes, "op_oids": op_oids,
            "proc_by_oid": {r["oid"]: r for r in rows},
            "index_where": {oid: x["where"] for oid, x in indexes.items()}}
    data["rows"] = catalog_rows(data)
    check_unique_keys(data)
    check_reachable_routines(data)
    return data


# Columns of type oid that name a function (the regproc columns all do).
FUNCTION_OID_COLUMNS = ("castfunc", "lanplcallfoid", "laninline", "lanvalidator", "fdwhandler",
                        "fdwvalidator", "tgfoid", "evtfoid")


def check_reachable_routines(data):
    """Every routine built into the server can be reached: by the SQL name
    its row gives, or from another catalog row (an operator, cast, type,
    aggregate, access method, operator class or language names it), or as
    a routine only the system calls (the system attribute).  A built
    routine reached by none of these is dead code, or a function whose SQL
    name was forgotten."""
    used = set()
    for relname, rows in data["rows"].items():
        columns = data["catalogs"][relname]["columns"]
        wanted = [i for i, a in enumerate(columns)
                  if a["type"] == "regproc" or a["attname"] in FUNCTION_OID_COLUMNS]
        for _, values in rows:
            for i in wanted:
                if values[i] is not NULL and str(values[i]).isdigit():
                    used.add(int(values[i]))
    for r in data["procs"]:
        if not r["named"] and "system" not in r["flags"] and r["oid"] not in used:
            raise DataError(f"{r['where']}: routine {r['prosrc']} (function {r['oid']}) is reached by "
                            f"no SQL name, operator, cast, type or system caller")


def check_unique_keys(data):
    """No two rows of a catalog have the same key in one of its unique
    indexes: building that index would fail."""
    for oid in sorted(data["indexes"]):
        x = data["indexes"][oid]
        relname = x["cat"]["relname"]
        if not x["unique"] or (relname == "vq_proc" and not REFUSE_REPEATED_PROC_SIGNATURES):
            continue
        seen = {}
        for row_oid, values in data["rows"].get(relname, []):
            key = tuple(row_oid if k == -2 else values[k - 1] for k in x["keys"])
            if key in seen:
                shown = ", ".join(str(v) for v in key)
                raise DataError(f"{data['index_where'][oid]}: rows {seen[key]} and {row_oid} of {relname} "
                                f"have the same key ({shown}) of unique index {x['name']}")
            seen[key] = row_oid


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write("usage: gen_catalog.py DATADIR INCLUDEDIR SRCDIR [SHAREDIR]\n")
        return 2
    datadir, incdir, srcdir = argv[1:4]
    sharedir = argv[4] if len(argv) == 5 else None
    try:
        rows = read_proc(os.path.join(datadir, "vq_proc.dat"))
        procs = {r["oid"]: r for r in rows}
        types, names = read_types(os.path.join(datadir, "vq_type.dat"), procs)
        check_proc_types(rows, names)
        alignment = alignments(types)
        check_array_types(types)
        ops, casts, aggs = read_sql_rows(datadir, procs, names)
        check_operator_routines(rows, ops, procs)
        catalogs, catalog_names = read_catalogs(os.path.join(datadir, "vq_class.dat"))
        described = read_columns(os.path.join(datadir, "vq_attribute.dat"), catalog_names, types)
        others = read_columns(os.path.join(datadir, "vq_catalog_columns.dat"), catalog_names, types)
        indexes = read_indexes(os.path.join(datadir, "vq_index.dat"), catalog_names)
        caches = read_syscaches(os.path.join(datadir, "vq_syscache.dat"), indexes)
        data = read_catalog_data(datadir, rows, types, names, ops, casts, aggs, catalogs,
                                 catalog_names, indexes)
        check_every_file_read(datadir)
        constants = object_constants(datadir)
        outputs = [(os.path.join(incdir, "catalog", "vq_relation_oids.h"),
                    gen_relation_oids(catalogs, data["toast"])),
                   (os.path.join(incdir, "catalog", "vq_index_oids.h"), gen_index_oids(indexes)),
                   (os.path.join(incdir, "catalog", "vq_builtin_oids.h"), gen_builtin_oids(data["generic"])),
                   (os.path.join(incdir, "catalog", "vq_operator_oids.h"), gen_operator_oids(constants)),
                   (os.path.join(incdir, "catalog", "vq_opclass_oids.h"), gen_opclass_oids(constants)),
                   (os.path.join(srcdir, "vq_core_catalogs.cpp"),
                    gen_core_catalogs(described, indexes, alignment)),
                   (os.path.join(incdir, "catalog", "vq_syscache_table.h"), gen_syscache_header(caches)),
                   (os.path.join(srcdir, "vq_syscache_table.cpp"), gen_syscache_table(caches))]
        outputs += [(os.path.join(incdir, "catalog", cat["relname"] + ".h"), gen_row_record(cat, alignment))
                    for cat in described + others]
        if sharedir is not None:
            outputs.append((os.path.join(sharedir, "vq_bootstrap.script"), gen_bootstrap_script(data)))
    except DataError as e:
        sys.stderr.write(f"gen_catalog.py: {e}\n")
        return 1
    # SQL-language rows run their bodies: they have no entry point
    routines = [r for r in rows if r["lang"] != "sql"]
    write_if_changed(os.path.join(incdir, "utils", "fmgroids.h"), gen_fmgroids(routines))
    write_if_changed(os.path.join(incdir, "utils", "fmgrprotos.h"), gen_fmgrprotos(routines))
    write_if_changed(os.path.join(srcdir, "fmgrtab.cpp"), gen_fmgrtab(routines))
    write_if_changed(os.path.join(srcdir, "vq_builtin_rows.cpp"),
                     gen_builtin_rows(rows, ops, casts, aggs))
    write_if_changed(os.path.join(incdir, "catalog", "vq_type_oids.h"), gen_type_oids(types))
    for path, text in outputs:
        write_if_changed(path, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
