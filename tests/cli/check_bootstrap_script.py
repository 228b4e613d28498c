#!/usr/bin/env python3
"""check_bootstrap_script.py SCRIPT: reads a bootstrap script the way
bootstrap mode does (its tokens and statements) and checks what the cluster
needs of it:

  - every statement parses; oid operands are unsigned numbers;
  - the four core catalogs come first, created bootstrap, vq_type first;
  - a row is inserted only into an open relation, with one value per column;
  - no relation has more than 40 columns, and every column's type is a
    type whose row the script inserted before (or one of the built-in
    table's when vq_type has no rows yet);
  - the shared catalogs, indexes and TOAST tables are exactly the shared
    relations;
  - every declared index names a created catalog, its columns and B-tree
    operator classes the script inserted; TOAST declarations name created
    catalogs; build indices comes last;
  - no OID is given twice, and each placeholder appears exactly once.

Prints one line per fault and exits 1 on any; exits 0 silently otherwise.
"""

import re
import sys

KEYWORDS = ["open", "close", "create", "OID", "bootstrap", "shared_relation", "without_oids",
            "rowtype_oid", "_null_", "insert", "declare", "build", "indices", "unique", "index",
            "on", "using", "toast"]
PUNCT = {",": "COMMA", "=": "EQUALS", "(": "LPAREN", ")": "RPAREN"}
ARRAY_IDENT = re.compile(r"[A-Za-z0-9_]+\[[0-9]*\]")
IDENT = re.compile(r"[A-Za-z0-9_-]+")
QUOTED = re.compile(r'"[^"]*"')
CONST = re.compile(r"-?(?:[0-9]+\.[0-9]*(?:[Ee][-+]?[0-9]+)?|[0-9]*\.[0-9]+(?:[Ee][-+]?[0-9]+)?"
                   r"|[0-9]+[Ee][-+]?[0-9]+)")

# The types bootstrap mode knows before vq_type has rows.
BUILTIN_TYPES = {"bool", "bytea", "char", "int2", "int4", "float4", "name", "regclass", "regproc",
                 "regtype", "text", "oid", "tid", "xid", "cid", "vq_node_tree", "int2vector",
                 "oidvector", "_int4", "_text", "_oid", "_char", "_aclitem"}
CORE = ["vq_type", "vq_proc", "vq_attribute", "vq_class"]
# The relations that every database shares.
SHARED = {1262, 2671, 2672, 1260, 2676, 2677, 1261, 2694, 2695, 1213, 2697, 2698, 1214, 1232, 1233,
          1136, 1137, 2396, 2397, 2846, 2847, 2964, 2965, 2966, 2967, 3592, 3593}
PLACEHOLDERS = ["VQ_SUPERUSER_NAME", "VQ_ENCODING", "VQ_LC_COLLATE", "VQ_LC_CTYPE"]


class ScriptError(Exception):
    pass


# Inside double quotes a single quote stands for the character after it; a
# backslash begins an escape: b, f, n, r, t, up to three octal digits, or
# any other character for itself.
ESCAPES = {"b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t"}


def unescape(text):
    def one(m):
        if m.group(0).startswith("'"):
            return m.group(1)
        c = m.group(2)
        return chr(int(c, 8)) if c[0] in "01234567" else ESCAPES.get(c, c)
    return re.sub(r"'(.)|\\([0-7]{1,3}|.)", one, text, flags=re.S)


def tokens(text):
    """(kind, value, line) of each token, by the longest match; among equal
    lengths the earlier rule wins (keywords before identifiers)."""
    pos, line, n = 0, 1, len(text)
    while pos < n:
        c = text[pos]
        if c == "\n":
            line += 1
            pos += 1
            continue
        if c in " \t":
            pos += 1
            continue
        if c == "#" and (pos == 0 or text[pos - 1] == "\n"):
            while pos < n and text[pos] != "\n":
                pos += 1
            continue
        if c in PUNCT:
            yield PUNCT[c], c, line
            pos += 1
            continue
        best = None
        for kind, rx in (("ARRAY", ARRAY_IDENT), ("IDENT", IDENT), ("QUOTED", QUOTED), ("CONST", CONST)):
            m = rx.match(text, pos)
            if m and (best is None or len(m.group()) > len(best[1])):
                best = (kind, m.group())
        if best is None:
            raise ScriptError(f"syntax error at line {line}: unexpected character \"{c}\"")
        kind, word = best
        pos += len(word)
        if kind == "IDENT" and word in KEYWORDS:
            yield word, word, line
        elif kind == "ARRAY":
            yield "IDENT", "_" + word[:word.index("[")], line
        elif kind == "QUOTED":
            yield "IDENT", unescape(word[1:-1]), line
            line += word.count("\n")
        elif kind == "CONST":
            yield "CONST", word, line
        else:
            yield "IDENT", unescape(word), line


class Checker:
    def __init__(self, text):
        self.toks = list(tokens(text))
        self.i = 0
        self.faults = []
        self.relations = {}      # name -> {"oid", "columns": [(name, type)], "oids", "shared"}
        self.rows = {}           # name -> list of value lists
        self.open = None
        self.oids = {}
        self.created = []
        self.built = False
        self.types = set(BUILTIN_TYPES)
        self.class_rows = set()

    def peek(self):
        return self.toks[self.i][0] if self.i < len(self.toks) else None

    def take(self, kind):
        if self.peek() != kind:
            line = self.toks[self.i][2] if self.i < len(self.toks) else self.toks[-1][2]
            raise ScriptError(f"syntax error at line {line}: expected {kind}, found {self.peek()}")
        self.i += 1
        return self.toks[self.i - 1]

    def oid(self, what):
        _, value, line = self.take("IDENT")
        if not value.isdigit():
            raise ScriptError(f"line {line}: {what} {value!r} is not a number")
        return int(value), line

    def use_oid(self, oid, line):
        if oid in self.oids:
            self.faults.append(f"line {line}: OID {oid} given before at line {self.oids[oid]}")
        self.oids[oid] = line

    def fault(self, line, text):
        self.faults.append(f"line {line}: {text}")

    def run(self):
        while self.peek() is not None:
            kind, _, line = self.toks[self.i]
            if self.built:
                self.fault(line, "a statement after build indices")
            {"open": self.open_stmt, "close": self.close_stmt, "create": self.create_stmt,
             "insert": self.insert_stmt, "declare": self.declare_stmt,
             "build": self.build_stmt}.get(kind, self.bad)()
        if not self.built:
            self.faults.append("the script does not end with build indices")
        if sorted(self.class_rows) != sorted(CORE):
            self.faults.append(f"class rows for {sorted(self.class_rows)}, not for the core catalogs")
        if self.created[:4] != [(n, True) for n in CORE]:
            self.faults.append(f"the script starts with {self.created[:4]}, not the core catalogs "
                               "created bootstrap")
        return self.faults

    def bad(self):
        kind, _, line = self.toks[self.i]
        raise ScriptError(f"syntax error at line {line}: unexpected {kind}")

    def open_stmt(self):
        self.take("open")
        _, name, line = self.take("IDENT")
        if name not in self.relations:
            self.fault(line, f"open of {name}, which was not created")
        self.open = name

    def close_stmt(self):
        _, _, line = self.take("close")
        if self.peek() == "IDENT":
            _, name, line = self.take("IDENT")
            if name != self.open:
                self.fault(line, f"close of {name} when {self.open} is open")
        self.open = None

    def create_stmt(self):
        self.take("create")
        _, name, line = self.take("IDENT")
        oid, _ = self.oid("relation OID")
        flags = []
        for word in ("bootstrap", "shared_relation", "without_oids"):
            if self.peek() == word:
                self.take(word)
                flags.append(word)
        if self.peek() == "rowtype_oid":
            self.take("rowtype_oid")
            rowtype, rline = self.oid("row type OID")
            if "bootstrap" not in flags:
                self.use_oid(rowtype, rline)
        self.take("LPAREN")
        columns = []
        while True:
            _, col, cline = self.take("IDENT")
            self.take("EQUALS")
            _, typ, _ = self.take("IDENT")
            if typ not in self.types:
                self.fault(cline, f"column {col} of {name} has type {typ}, which has no row yet")
            columns.append((col, typ))
            if self.peek() != "COMMA":
                break
            self.take("COMMA")
        self.take("RPAREN")
        if len(columns) > 40:
            self.fault(line, f"{name} has {len(columns)} columns")
        self.use_oid(oid, line)
        if (oid in SHARED) != ("shared_relation" in flags):
            self.fault(line, f"{name} ({oid}) is shared only if it is a shared relation")
        self.relations[name] = {"oid": oid, "columns": columns, "oids": "without_oids" not in flags,
                                "shared": "shared_relation" in flags}
        self.created.append((name, "bootstrap" in flags))
        self.open = name if "bootstrap" in flags else None

    def insert_stmt(self):
        _, _, line = self.take("insert")
        oid = None
        if self.peek() == "OID":
            self.take("OID")
            self.take("EQUALS")
            oid, _ = self.oid("row OID")
        self.take("LPAREN")
        values = []
        while True:
            kind = self.peek()
            if kind in ("IDENT", "CONST"):
                values.append(self.take(kind)[1])
            elif kind == "_null_":
                self.take("_null_")
                values.append(None)
            else:
                self.bad()
            if self.peek() == "COMMA":
                self.take("COMMA")
            elif self.peek() == "RPAREN":
                break
        self.take("RPAREN")
        if self.open is None:
            self.fault(line, "insert without an open relation")
            return
        rel = self.relations[self.open]
        if len(values) != len(rel["columns"]):
            self.fault(line, f"incorrect number of columns in row (expected {len(rel['columns'])}, "
                             f"got {len(values)})")
        if oid is not None:
            if not rel["oids"]:
                self.fault(line, f"a row OID for {self.open}, whose rows carry none")
            own = [n for n, r in self.relations.items() if r["oid"] == oid]
            if self.open == "vq_class" and own:
                # the class row of a catalog created bootstrap: that same relation
                if (own[0], True) not in self.created or own[0] in self.class_rows:
                    self.fault(line, f"a second class row for {own[0]}")
                self.class_rows.add(own[0])
            else:
                self.use_oid(oid, line)
        self.rows.setdefault(self.open, []).append((oid, values))
        if self.open == "vq_type" and values:
            self.types.add(values[0])

    def declare_stmt(self):
        _, _, line = self.take("declare")
        if self.peek() == "toast":
            self.take("toast")
            toid, _ = self.oid("TOAST table OID")
            ioid, _ = self.oid("TOAST index OID")
            self.take("on")
            _, name, _ = self.take("IDENT")
            rel = self.relations.get(name)
            if rel is None:
                self.fault(line, f"TOAST table of {name}, which was not created")
                return
            for o in (toid, ioid):
                self.use_oid(o, line)
                if (o in SHARED) != rel["shared"]:
                    self.fault(line, f"TOAST relation {o} of {name} is shared only if {name} is")
            return
        if self.peek() == "unique":
            self.take("unique")
        self.take("index")
        self.take("IDENT")
        oid, _ = self.oid("index OID")
        self.take("on")
        _, name, _ = self.take("IDENT")
        self.take("using")
        _, method, _ = self.take("IDENT")
        self.take("LPAREN")
        params = []
        while True:
            _, col, _ = self.take("IDENT")
            _, opc, _ = self.take("IDENT")
            params.append((col, opc))
            if self.peek() != "COMMA":
                break
            self.take("COMMA")
        self.take("RPAREN")
        self.use_oid(oid, line)
        rel = self.relations.get(name)
        if rel is None:
            self.fault(line, f"index {oid} on {name}, which was not created")
            return
        if (oid in SHARED) != rel["shared"]:
            self.fault(line, f"index {oid} of {name} is shared only if {name} is")
        methods = {v[0]: str(o) for o, v in self.rows.get("vq_am", [])}
        classes = {(v[0], v[1]) for _, v in self.rows.get("vq_opclass", [])}
        names = dict(rel["columns"])
        if rel["oids"]:
            names.setdefault("oid", "oid")
        for col, opc in params:
            if col not in names:
                self.fault(line, f"index {oid} names no column {col} of {name}")
            if (methods.get(method), opc) not in classes:
                self.fault(line, f"index {oid} names no {method} operator class {opc}")

    def build_stmt(self):
        self.take("build")
        self.take("indices")
        self.built = True


def main(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    try:
        faults = Checker(text).run()
    except ScriptError as e:
        faults = [str(e)]
    for word in PLACEHOLDERS:
        count = len(re.findall(r"\b" + word + r"\b", text))
        if count != 1:
            faults.append(f"placeholder {word} appears {count} times")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
