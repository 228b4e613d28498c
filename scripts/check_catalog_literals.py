#!/usr/bin/env python3
"""Checks that no catalog fact written by the catalog generator is written
again by hand in src/ or tests/.

The generator writes the number of every catalog column
(Anum_<catalog>_<column>, Natts_<catalog>, in catalog/<catalog>.h or
catalog/<catalog>_columns.h) and the identifier of every catalog, catalog
index and catalog TOAST table (relation_oid::<catalog>, index_oid::<index>,
toast_oid::<catalog>, in catalog/vq_relation_oids.h and
catalog/vq_index_oids.h) from the data files
of src/include/catalog/data.  This check reads the same files and reports,
in the C++ sources (.cpp, .h) of src/ and tests/:

  - a constant for a catalog column: an integer constant from 0 to 40
    (constexpr, const, enumerator or #define) whose name, namespace or
    comment names a catalog column (`kConkey`, `namespace col { proname }`),
    or names a catalog and says it is a column (`kConstraintRelidColumn`,
    `kDependColumns`), or any such AttrNumber constant that names a catalog
    (`namespace proc { constexpr AttrNumber nargs = 16; }`), or says Anum or
    Natts;
  - a literal column number of a catalog row: the attribute number given to
    SysCacheGetAttr, and to heap_getattr, fastgetattr, heap_attisnull,
    ScanKeyInit and ScanKeyEntryInitialize in a function that reads a
    catalog (one that names relation_oid::, index_oid::, a catalog cache,
    Anum_ or a row record of a catalog), and a literal subscript of the
    values/nulls/replace arrays of a catalog row assigned there;
  - a catalog, catalog index or TOAST table identifier written as a number: a number
    equal to one, outside strings and comments, that is an Oid constant's
    value, an argument of a routine that takes a relation, or stands on a
    line that names a catalog, an index, a relation or another such number;
  - the identifier of a built-in object written as a number (fn_oid::,
    type_oid::, operator_oid::, opfamily_oid::, opclass_oid::,
    access_method_oid::, role_oid::, database_oid::, tablespace_oid::, in
    utils/fmgroids.h, catalog/vq_type_oids.h, catalog/vq_operator_oids.h,
    catalog/vq_opclass_oids.h and catalog/vq_builtin_oids.h): a number equal
    to one, outside strings and comments, that is the value of an Oid
    constant whose name or namespace names the object's kind (kBtreeMethod,
    namespace role) or, of three or four digits, names no kind; that is
    given as an Oid (ObjectIdGetDatum, a cast to Oid) on a line that names
    the kind; or that stands right after a name that holds only that kind
    (x->vartype == 23, fmgr_info(2084, ...)).  The constants' names come
    from the generator (object_constants of
    src/backend/catalog/gen_catalog.py);
  - any identifier written by hand: in src/, a number from 1 below
    FirstBootstrapObjectId in a place that takes an object identifier (an
    Oid constant, variable or default, an Oid array or list, the operand of
    ObjectIdGetDatum or of a cast to Oid, a #define named ..OID, a case
    label beside generated constants, a field of one kind of identifier),
    whether or not a data file holds it, and the bounds of the identifier
    ranges copied into an Oid constant; in tests/, which pick ids for
    objects of their own, such a number only where it is a built-in
    object's identifier and its line names that kind (see
    check_hand_written_ids; HAND_ID_EXEMPTIONS lists the places that keep
    one on purpose, each with its reason).

    scripts/check_catalog_literals.py [ROOT]    (default: this repository)

Directories of tests/cli/fixtures are not checked: they hold planted faults.
"""

import bisect
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "backend", "catalog"))
import gen_catalog  # noqa: E402  (the generator's names of the built-in objects)

DATA = os.path.join("src", "include", "catalog", "data")
MAX_COLUMNS = 40
# How near (in lines) a call or an array subscript must be to a name of a
# catalog, an index, a cache or a catalog's record to count as reading it.
NEAR_BEFORE, NEAR_AFTER = 15, 5

# Words that say a constant is a column number or a column count.
COLUMN_WORDS = {"column", "columns", "col", "cols", "attnum", "attno", "attnos", "attr", "attrs"}
COUNT_WORDS = {"anum", "natts"}
# Short forms of catalog names that code uses besides the catalogs' names and
# the prefixes of their column names.
# Column names of catalogs whose columns share no prefix that are plain words
# (a constant named after one, or after a name in camel case like
# strategyCount, is not taken for that column).
PLAIN_WORDS = {"data", "member", "label", "description", "encoding", "provider", "grantor"}
ABBREVIATIONS = {"attr", "oper", "lang", "stat", "conv", "opclass", "opfamily", "amop", "amproc"}

# Calls whose argument (0-based position) is an attribute number.
ATTNUM_CALLS = {"heap_getattr": 1, "fastgetattr": 1, "heap_attisnull": 1, "ScanKeyInit": 1,
                "ScanKeyEntryInitialize": 2}
ROW_ARRAYS = r"(?:values|nulls|replace|repl_val|repl_null|repl_repl|new_record|new_record_nulls|new_record_repl)"

# Routines whose arguments are relation identifiers.
RELATION_CALLS = re.compile(
    r"\b(?:heap_open|heap_openrv|index_open|relation_open|try_relation_open|RelationIdGetRelation|"
    r"systable_beginscan|LockRelationOid|UnlockRelationOid|CacheInvalidateCatalog|IsSharedRelation|"
    r"IsSystemRelation|get_rel_\w+|RelationMapOidToFilenode|RelationMapUpdateMap|vq_test_scan_catalog)\s*\(")
RELATION_WORDS = re.compile(r"index|catalog|relation|relid|reloid|classid|tableoid|relfilenode|indexrelid",
                            re.IGNORECASE)

# The words that name each kind of built-in object: STRONG_WORDS are the
# names of fields and caches that hold only that kind (opno, relam,
# TypeByOid), KIND_WORDS also the words that may name it (type, method).
STRONG_WORDS = {
    "fn": {"funcid", "funcoid", "fnoid", "foid", "procoid", "aggfnoid", "transfn", "finalfn", "fmgrinfo",
           "functionbyoid", "oidfunctioncall", "oidfunctioncall1", "oidfunctioncall2", "oidfunctioncall3",
           "makefuncexpr", "procid"},
    "type": {"typid", "typoid", "typeoid", "elemtype", "rettype", "atttypid", "consttype", "vartype",
             "typelem", "typarray", "rngsubtype", "typebyoid", "lookuptypecache", "maketypenamefromoid",
             "formattype"},
    "operator": {"opno", "opnos", "oprid", "opoid", "sortop", "eqop", "sortoperators", "operatorbyoid"},
    "opfamily": {"opfamily", "opfamilies", "operatorfamilybyoid"},
    "opclass": {"opclass", "opclasses", "operatorclassbyoid"},
    "access_method": {"relam", "amoid", "accessmethodbyoid"},
    "role": {"roleid", "superuser", "relowner", "proowner", "rolebyoid"},
    "database": {"dbid", "datid", "dboid", "databaseid", "databasebyoid", "mydatabaseid"},
    "tablespace": {"spcid", "spcoid", "tablespaceid", "reltablespace", "tablespacebyoid"},
    "collation": {"collid", "colloid", "collationid", "inputcollid", "varcollid", "constcollid", "resultcollid", "typcollation", "attcollation",
                  "collationbyoid"},
    "namespace": {"nsp", "nspid", "nspoid", "namespaceid", "relnamespace", "typnamespace", "pronamespace",
                  "oprnamespace", "namespacebyoid"},
    "language": {"langid", "langoid", "prolang", "languagebyoid"},
}
KIND_WORDS = {
    "fn": {"fn", "func", "function", "proc", "procedure", "routine"},
    "type": {"type", "typ", "argtype", "basetype", "transtype", "intype"},
    "operator": {"op", "oper", "operator", "opr", "commutator", "negator"},
    "opfamily": {"family", "families", "operatorfamily", "opf", "fam"},
    "opclass": {"operatorclass", "opcl", "opc", "ops"},
    "access_method": {"am", "method", "accessmethod", "btree", "hash", "gist", "gin", "spgist"},
    "role": {"role", "roles", "owner", "user", "auth", "authid", "grantor", "grantee", "admin"},
    "database": {"db", "database", "databases"},
    "tablespace": {"tablespace", "tablespaces", "spc", "tblspc"},
    "collation": {"collation", "collations", "coll"},
    "namespace": {"namespace", "namespaces", "schema", "schemas"},
    "language": {"language", "languages", "lang"},
}
for _kind, _words in STRONG_WORDS.items():
    KIND_WORDS[_kind] |= _words
OID_GIVEN = re.compile(r"(?:\bOid\s+(?:[\w\s=,]*,\s*)?\w+\s*=\s*|\bOid\s*[({]\s*|\bObjectIdGetDatum\s*\(\s*|"
                       r"static_cast<\s*Oid\s*>\s*\(\s*)$")
OID_CONSTANT_NAME = re.compile(r"\bOid\s+(?:[\w\s=,]*,\s*)?(\w+)\s*=\s*$")

CODE_TOKENS = re.compile(r'//[^\n]*|/\*.*?\*/|R"\((?:.|\n)*?\)"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                         re.S)
NUMBER = re.compile(r"(?<![\w.])(\d+)[uU]?(?![\w.])")


def data_rows(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                yield line.split("\t")


class Catalogs:
    """What the data files say: catalogs with their columns, index names,
    cache names and every catalog and index identifier."""

    def __init__(self, root):
        data = os.path.join(root, DATA)
        self.oids = {}                       # identifier -> what it names
        self.columns = {}                    # catalog -> [column names]
        for fields in data_rows(os.path.join(data, "vq_class.dat")):
            self.oids[int(fields[0])] = f"relation_oid::{fields[1]}"
            self.columns[fields[1]] = []
        for name in ("vq_attribute.dat", "vq_catalog_columns.dat"):
            for fields in data_rows(os.path.join(data, name)):
                self.columns.setdefault(fields[0], []).append(fields[2])
        self.index_names = set()
        for fields in data_rows(os.path.join(data, "vq_index.dat")):
            keys = [int(k) for k in fields[2].split(",")]
            cols = self.columns.get(fields[1], [])
            name = "_".join([fields[1]] + ["oid" if k == -2 else cols[k - 1] if k <= len(cols) else str(k)
                                           for k in keys] + ["index"])
            if len(name) >= 64:
                name = f"{fields[1]}_{fields[0]}_index"
            self.index_names.add(name)
            self.oids[int(fields[0])] = f"index_oid::{name}"
        # the TOAST identifiers (9000 up) are numbers tests pick for objects
        # of their own: they count only on a line that names a relation
        self.weak = set()
        toast = os.path.join(data, "vq_toast.dat")
        if os.path.exists(toast):
            for fields in data_rows(toast):
                self.oids[int(fields[1])] = f"toast_oid::{fields[0]}"
                self.oids[int(fields[2])] = f"toast_oid::{fields[0]}_index"
                self.weak |= {int(fields[1]), int(fields[2])}
        # identifier -> [(kind, constant)] of the built-in objects
        self.objects = {}
        for kind, constants in gen_catalog.object_constants(data).items():
            for name, oid in constants:
                self.objects.setdefault(oid, []).append((kind, name))
        self.caches = set()
        caches = os.path.join(data, "vq_syscache.dat")
        if os.path.exists(caches):
            self.caches = {fields[1] for fields in data_rows(caches)}
        # the aliases of each catalog: its name without vq_, the prefix its
        # column names share, and prefixes of its name of four letters or more
        self.stems, self.prefixes, self.full_columns, self.suffixes = {}, {}, set(), set()
        for cat, cols in self.columns.items():
            stem = cat[3:] if cat.startswith("vq_") else cat
            self.stems[stem.replace("_", "")] = cat
            prefix = os.path.commonprefix(cols) if len(cols) > 1 else ""
            if len(prefix) >= 2:
                self.prefixes[prefix] = cat
            for c in cols:
                if len(prefix) >= 2 or (c.islower() and c not in PLAIN_WORDS):
                    self.full_columns.add(c.lower().replace("_", ""))
                if len(prefix) >= 2 and len(c) > len(prefix):
                    self.suffixes.add(c[len(prefix):].lower())
        self.catalog_words = re.compile(
            r"\b(?:" + "|".join(sorted(set(self.columns) | self.index_names, key=len, reverse=True)) + r")\b")
        self.evidence = re.compile(
            r"\b(?:relation_oid|index_oid|toast_oid)::\w+|\bAnum_vq_\w+|\bNatts_vq_\w+|\bForm(?:Data)?_vq_\w+" +
            (r"|\b(?:" + "|".join(sorted(self.caches)) + r")\b" if self.caches else ""))

    def is_alias(self, word):
        if word in self.stems or word in self.prefixes or word in ABBREVIATIONS:
            return True
        # relcol, proc_col: a prefix with a column word after it
        return any(word.startswith(p) and word[len(p):] in COLUMN_WORDS for p in self.prefixes if len(p) >= 3)


def words(name):
    """The words of an identifier, lower case: kConstraintRelidColumn ->
    k, constraint, relid, column; proc_col -> proc, col."""
    parts = re.findall(r"[A-Z]+(?![a-z])|[A-Z]?[a-z]+|\d+", name)
    return [p.lower() for p in parts]


def joined(ws):
    """Each word and each run of two or three words written together."""
    out = set(ws)
    for n in (2, 3):
        out |= {"".join(ws[i:i + n]) for i in range(len(ws) - n + 1)}
    return out


def blank(match):
    return re.sub(r"[^\n]", " ", match.group(0))


FUNCTION_HEAD = re.compile(r"\)\s*(?:const|override|noexcept|mutable|final|\s)*(?:->\s*[\w:<>*& ]+)?\s*$")


def function_scopes(code):
    """For each offset's line, the span of the outermost function body
    around it (with the lines of its head), or None at file scope: a
    block opened after a closing parenthesis is a function or lambda body;
    classes, namespaces and initializers are not."""
    stack, scopes = [], []
    for i, c in enumerate(code):
        if c == "{":
            head = code[max(0, i - 200):i]
            stack.append((i, bool(FUNCTION_HEAD.search(head))))
        elif c == "}" and stack:
            start, is_function = stack.pop()
            if is_function and not any(f for _, f in stack):
                head_start = code.rfind("\n", 0, max(0, code.rfind("(", 0, start))) + 1
                scopes.append((head_start, i + 1))
    return scopes


def call_arguments(code, start):
    """The arguments of the call whose '(' is at start: (text, offset) pairs."""
    depth, args, begin = 0, [], start + 1
    for i in range(start, len(code)):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append((code[begin:i], begin))
                return args
        elif c == "," and depth == 1:
            args.append((code[begin:i], begin))
            begin = i + 1
    return args


CONSTANT = re.compile(r"^\s*(?:(?:static|inline)\s+)*(?:constexpr|const)\s+(?:static\s+)?"
                      r"(?P<type>AttrNumber|int|int16|int32|int64|Size|unsigned|short|long)\s+(?P<list>[^;]*);?")
DEFINE = re.compile(r"^\s*#\s*define\s+(?P<name>[A-Za-z_]\w*)\s+\(?(?P<value>\d+)\)?\s*(?://.*|/\*.*)?$")
NAMESPACE = re.compile(r"^\s*namespace\s+([A-Za-z_]\w*)\s*$")


def struct_fields(code):
    """The field types of each struct defined in the code, in order (one
    field per declarator: `AttrNumber a, b;` is two), by name, with the
    offset of each definition (tests define a Case per test)."""
    structs = {}
    for m in re.finditer(r"\bstruct\s+(\w+)\s*\{", code):
        body = call_arguments(code, m.end() - 1)
        if not body:
            continue
        fields = []
        for decl in re.split(r";", ",".join(t for t, _ in body)):
            decl = " ".join(decl.split())
            dm = re.match(r"(?:const\s+)?([\w:]+)[\s*&]+(.+)$", decl)
            if dm and "(" not in decl:
                for name in dm.group(2).split(","):
                    # an int field named for a column number counts as one
                    is_attnum = dm.group(1) == "AttrNumber" or re.fullmatch(
                        r"\s*(?:att(?:num|no)|\w*_?attnum|column|col)\s*", name) and dm.group(1) in ("int", "int16")
                    fields.append("AttrNumber" if is_attnum else dm.group(1))
        structs.setdefault(m.group(1), []).append((m.start(), fields))
    return structs


def initializer_groups(code):
    """The spans of the outermost brace groups that are initializers (an
    opening brace after = , { ( [ or return), not blocks."""
    stack, groups = [], []
    for i, c in enumerate(code):
        if c == "{":
            before = code[max(0, i - 40):i].rstrip()
            is_init = before.endswith(("=", ",", "{", "(", "[", "return"))
            stack.append((i, is_init))
        elif c == "}" and stack:
            start, is_init = stack.pop()
            if is_init and not any(init for _, init in stack):
                groups.append((start, i + 1))
    return sorted(groups)


def namespace_lines(code_lines):
    """(number, line, names of the namespaces around it) of each line."""
    namespaces, pending = [], None
    for i, line in enumerate(code_lines):
        m = NAMESPACE.match(line)
        if m:
            pending = m.group(1)
        if line.startswith("{"):
            namespaces.append(pending)
            pending = None
        elif line.startswith("}") and namespaces:
            namespaces.pop()
        yield i, line, namespaces


def check_file(path, text, cats, report):
    code = CODE_TOKENS.sub(blank, text)
    lines, code_lines = text.split("\n"), code.split("\n")
    scope_cache = []

    def scope_table():
        """The function bodies, whether each names a catalog, and their
        starts: found on first use, since most files never need them."""
        if not scope_cache:
            scopes = sorted(function_scopes(code))
            scope_cache.append((scopes, [bool(cats.evidence.search(code[s:e])) for s, e in scopes],
                                [s for s, _ in scopes]))
        return scope_cache[0]

    line_starts = [0]
    for line in code_lines:
        line_starts.append(line_starts[-1] + len(line) + 1)

    def line_of(offset):
        return bisect.bisect_right(line_starts, offset) - 1

    def reads_catalog(offset):
        """Whether the code near an offset names a catalog: the lines from
        NEAR_BEFORE before it to NEAR_AFTER after it, within its function."""
        at = line_of(offset)
        first, last = max(0, at - NEAR_BEFORE), min(len(code_lines), at + NEAR_AFTER + 1)
        scopes, scope_evidence, starts = scope_table()
        n = bisect.bisect_right(starts, offset) - 1
        if n >= 0 and scopes[n][0] <= offset < scopes[n][1]:
            if not scope_evidence[n]:
                return False
            first = max(first, line_of(scopes[n][0]))
            last = min(last, line_of(scopes[n][1]) + 1)
        return bool(cats.evidence.search("\n".join(code_lines[first:last])))

    # constants for catalog columns
    for i, line, namespaces in namespace_lines(code_lines):
        found = []
        m = CONSTANT.match(line)
        if m:
            items = m.group("list")
            j = i
            while ";" not in code_lines[j] and j + 1 < len(code_lines) and j < i + 10:
                j += 1
                items += " " + code_lines[j].split(";")[0]
            for item in items.split(","):
                im = re.match(r"\s*([A-Za-z_]\w*)\s*=\s*(\d+)\s*$", item)
                if im:
                    found.append((m.group("type"), im.group(1), int(im.group(2))))
        else:
            dm = DEFINE.match(lines[i])
            if dm:
                found.append(("define", dm.group("name"), int(dm.group("value"))))
        if found:
            comment = joined(words(lines[i][len(line.rstrip()):]))
            scope = [w for n in namespaces if n for w in words(n)]
        for ctype, name, value in found:
            if value > MAX_COLUMNS:
                continue
            own = joined(words(name))
            ws = own | joined(scope)
            alias = {w for w in ws if cats.is_alias(w)}
            if ((ws | comment) & cats.full_columns or (alias and ws & COLUMN_WORDS) or own & COUNT_WORDS or
                    (ctype == "AttrNumber" and value > 0 and (alias or own & cats.suffixes and own & COLUMN_WORDS))):
                report(path, i + 1, f"constant {name} = {value} is a catalog column number: use "
                       f"Anum_<catalog>_<column> or Natts_<catalog>")

    # literal attribute numbers in calls
    for m in re.finditer(r"\b(SysCacheGetAttr|" + "|".join(ATTNUM_CALLS) + r")\s*\(", code):
        name = m.group(1)
        if name != "SysCacheGetAttr" and not reads_catalog(m.start()):
            continue
        position = 2 if name == "SysCacheGetAttr" else ATTNUM_CALLS[name]
        args = call_arguments(code, m.end() - 1)
        if len(args) > position and re.fullmatch(r"\s*\d+\s*", args[position][0]):
            report(path, line_of(args[position][1]) + 1,
                   f"{name} reads column {args[position][0].strip()} of a catalog by number: "
                   f"use Anum_<catalog>_<column>")

    # rows of tables of a struct of this file: their literal AttrNumber
    # fields, in rows that name a catalog
    structs = struct_fields(code)
    for m in re.finditer(r"\b(\w+)\s+\w+\s*(\[\s*\w*\s*\])?\s*=\s*\{", code):
        defined = [f for at, f in structs.get(m.group(1), []) if at < m.start()]
        fields = defined[-1] if defined else None
        if not fields or "AttrNumber" not in fields:
            continue
        group = code.index("{", m.end() - 1)
        rows = [(t, o) for t, o in call_arguments(code, group)] if m.group(2) else [(code[group:], group)]
        for row_text, row_offset in rows:
            brace = code.find("{", row_offset)
            if brace < 0 or brace > row_offset + len(row_text):
                continue
            raw = text[brace:brace + len(row_text)]
            if not (cats.evidence.search(row_text) or cats.catalog_words.search(raw)):
                continue
            for n, (value, offset) in enumerate(call_arguments(code, brace)):
                if n < len(fields) and fields[n] == "AttrNumber" and re.fullmatch(r"\s*\d+\s*", value) \
                        and 0 < int(value) <= MAX_COLUMNS:
                    report(path, line_of(offset) + 1, f"{value.strip()} in a row of {m.group(1)} is a catalog "
                           f"column number: use Anum_<catalog>_<column>")

    # literal positions and sizes of a catalog row's arrays
    for m in re.finditer(r"(?<![\w.>])" + ROW_ARRAYS + r"\[\s*(\d+)\s*\](?=\s*=[^=])", code):
        at = line_of(m.start())
        if re.search(r"\b(?:Datum|bool)\s*$", code[line_starts[at]:m.start()]):
            continue			# a declaration: its size
        if reads_catalog(m.start()) and int(m.group(1)) <= MAX_COLUMNS:
            report(path, at + 1, f"{m.group(0)} is a catalog column by position: use "
                   f"Anum_<catalog>_<column> - 1")

    check_objects(code, code_lines, line_starts, cats, path, report)

    # catalog and index identifiers as numbers; a statement (the code
    # between two of ; { }) that holds two of them holds identifiers
    if not any(int(v) in cats.oids for v in NUMBER.findall(code)):
        return
    strong_in_statement = []
    for piece in re.finditer(r"[^;{}]+", code):
        values = {int(mm.group(1)) for mm in NUMBER.finditer(piece.group(0))}
        strong_in_statement.append((piece.start(), piece.end(),
                                    {v for v in values if v in cats.oids and v >= 1000 and v not in cats.weak}))
    piece_starts = [a for a, _, _ in strong_in_statement]
    tables = initializer_groups(code)
    table_starts = [a for a, _ in tables]

    def in_named_table(offset):
        """Whether the offset lies in an initializer that names a catalog,
        an index or a TOAST table, or holds two of their identifiers."""
        n = bisect.bisect_right(table_starts, offset) - 1
        if n < 0 or offset >= tables[n][1]:
            return False
        body = code[tables[n][0]:tables[n][1]]
        if re.search(r"\b(?:relation_oid|index_oid|toast_oid)::", body):
            return True
        values = {int(mm.group(1)) for mm in NUMBER.finditer(body)}
        return len({v for v in values if v in cats.oids and v >= 1000 and v not in cats.weak}) > 1

    for i, line in enumerate(code_lines):
        hits = [(mm, int(mm.group(1))) for mm in NUMBER.finditer(line) if int(mm.group(1)) in cats.oids]
        if not hits:
            continue
        # low identifiers (112, 548, ...) are common numbers: only those of
        # four digits say, by standing together, that they are identifiers
        at = line_starts[i] + hits[0][0].start()
        n = bisect.bisect_right(piece_starts, at) - 1
        distinct = strong_in_statement[n][2] if n >= 0 else set()
        named = cats.catalog_words.search(lines[i]) or RELATION_WORDS.search(lines[i]) or \
            "relation_oid::" in line or "index_oid::" in line
        for mm, value in hits:
            before = line[:mm.start()]
            is_oid_constant = re.search(r"\bOid\s+(?:[\w\s=,]*,\s*)?\w+\s*=\s*$", before) or \
                re.search(r"\bOid\s*\(\s*$", before)
            in_relation_call = RELATION_CALLS.search(before)
            if value in cats.weak:
                is_oid_constant = False
            if named or is_oid_constant or in_relation_call or len(distinct) > 1 or \
                    (value not in cats.weak and value >= 1000 and in_named_table(line_starts[i] + mm.start())):
                report(path, i + 1, f"{value} is the identifier of {cats.oids[value].split('::')[1]}: "
                       f"use {cats.oids[value]}")


def object_words(name):
    """The name of a built-in object as the words of a constant would join
    it: btree_integer_ops -> btreeintegerops, public_ -> public."""
    return name.strip("_").replace("_", "").lower()


def check_objects(code, code_lines, line_starts, cats, path, report):
    """Identifiers of built-in objects written as numbers."""
    if not any(int(v) in cats.objects for v in NUMBER.findall(code)):
        return
    for i, line, namespaces in namespace_lines(code_lines):
        hits = [(mm, int(mm.group(1))) for mm in NUMBER.finditer(line) if int(mm.group(1)) in cats.objects]
        if not hits:
            continue
        # the words of the line but those of the generated constants
        # (type_oid::int4 says nothing of the numbers beside it)
        plain = re.sub(r"\b\w+_oid::\w+", lambda m: " " * len(m.group(0)), line)
        line_words = joined([w for name in re.findall(r"[A-Za-z_]\w*", plain) for w in words(name)])
        scope_words = joined([w for n in namespaces if n for w in words(n)])
        for mm, value in hits:
            before = plain[:mm.start()]
            constant = OID_CONSTANT_NAME.search(before)
            given = OID_GIVEN.search(before)
            last = re.search(r"([A-Za-z_]\w*)\s*(?:[=!<>]?=|[<>(,])\s*$" if value >= 100 else
                             r"([A-Za-z_]\w*)\s*[=!]?=\s*$", before)
            for kind, name in cats.objects[value]:
                if constant:
                    # an Oid constant or variable: named for this object
                    # or this kind, or a constant named for none (nor for a
                    # relation), alone, of three or four digits below the
                    # numbers tests pick for objects of their own (9000 up)
                    own = joined(words(constant.group(1))) | scope_words
                    kinds = {k for k, ws in KIND_WORDS.items() if own & ws}
                    alone = re.match(r"[uU]?\s*(?:[;,})]|$)", plain[mm.end():])
                    relation = re.search(r"rel|node|index|catalog", constant.group(1), re.I)
                    fixed = re.search(r"\bconst(?:expr)?\b", before)
                    found = (object_words(name) in own or kind in kinds or
                             (not kinds and not relation and fixed and 100 <= value < 9000 and bool(alone)))
                elif given:
                    found = bool(KIND_WORDS[kind] & line_words)
                else:
                    # a bare number: the name just before it holds only this
                    # kind (x->vartype == 23, fmgr_info(2084, ...))
                    found = bool(last and STRONG_WORDS[kind] & joined(words(last.group(1))))
                if found:
                    report(path, i + 1, f"{value} is the identifier of {kind} {name}: use {kind}_oid::{name}")
                    break


# Hand-written identifiers.  Every identifier of a built-in object, catalog,
# index or operator family comes from a generated header, and the ids the
# system hands out at run time start at FirstBootstrapObjectId
# (access/transam.h); so below that, a literal in a place that takes an
# object identifier is an identifier written by hand, whether or not the
# data files hold it today.  The places that take one:
#   - the value of an Oid constant or variable, or of an Oid parameter's
#     default (`constexpr Oid kFoo = 1234`, `Oid nsp = 2200`);
#   - an element of an Oid array or list (`Oid fam[] = {1976, 1994}`,
#     `std::vector<Oid> v{23, 25}`);
#   - the operand of ObjectIdGetDatum, of DatumGetObjectId, of a cast to
#     Oid (static_cast<Oid>(...), (Oid) ...) or of Oid(...);
#   - a value assigned to a variable declared Oid in the same function
#     (`Oid t; ... t = 25;`), or returned by a function that returns Oid;
#   - an argument given for a parameter of type Oid of a routine declared
#     in src/include (`lookup_type_cache(25, 0)`, `get_array_type(25)`);
#   - the value of an integer constant named for an identifier of one kind
#     (`static const unsigned int kTextTypeId = 25`);
#   - a #define whose name says it is an identifier (FOO_OID, FooOid);
#   - a case label of a switch whose other labels are generated constants
#     (`case type_oid::int4: ... case 25:`), or of a switch over an Oid
#     (`switch (exprType(node)) { case 25: ...`, `switch (t)` for an Oid t);
#   - a number compared with or assigned to a field that holds only
#     identifiers of one kind (`x->vartype == 23`, `opno = 96`);
#   - a number compared with an Oid by its declared type, whatever its name:
#     a call of a routine that returns Oid (`exprType(node) == 25`; the
#     routines src/include declares and those the file defines), a variable
#     or parameter declared Oid in the function or at file scope
#     (`t == 25`), or a field declared Oid in a struct of src/include or of
#     the file (`r->resulttype != 25`).
# Not identifiers, and so not refused: 0 (InvalidOid); the first value of
# a loop's counter (a bound); ids from FirstBootstrapObjectId up, which
# tests pick for objects of their own.  HAND_ID_EXEMPTIONS lists each
# place that keeps an identifier-shaped literal on purpose, with why.
HAND_ID_EXEMPTIONS = {
    # the one home of the ranges: where generated ids end and where the
    # ids handed out at run time begin
    ("src/include/access/transam.h", "FirstBootstrapObjectId"),
    ("src/include/access/transam.h", "FirstNormalObjectId"),
    # the upgrade tool's preset for "ask the columns" is a marker in the
    # preset Oid, not an object's identifier
    ("src/backend/catalog/toasting.cpp", "kToastPresetAskColumns"),
    # the regex library sees no catalog header; regexp.cpp asserts its
    # three collation numbers against the generated constants at compile time
    ("src/include/regex/regex.h", "REGEX_DEFAULT_COLLATION"),
    ("src/include/regex/regex.h", "REGEX_C_COLLATION"),
    ("src/include/regex/regex.h", "REGEX_POSIX_COLLATION"),
    # the generator's own test writes the headers the generator would
    ("tests/unit/backend/catalog/gen_catalog_test.cpp", "*"),
}
OID_DECLARED = re.compile(r"\bOid\s+(?:[\w\s=,]*,\s*)?(?P<name>\w+)\s*(?:=\s*|\{\s*)$")
OID_OPERAND = re.compile(r"(?:\bObjectIdGetDatum\s*\(|\bDatumGetObjectId\s*\(|static_cast<\s*(?:const\s+)?Oid\s*>\s*\(|"
                         r"\bOid\s*[({])\s*$")
# A C cast: (Oid) 1259.
OID_C_CAST = re.compile(r"\(\s*(?:const\s+)?Oid\s*\)\s*$")
# An integer constant of another type than Oid, and its name.
INT_CONSTANT = re.compile(r"\b(?:constexpr|const)\b[^=;(]*?\b(?:unsigned(?:\s+int)?|uint32|int32|int|long|uint64|int64|Size)"
                          r"\s+(?P<name>[A-Za-z_]\w*)\s*=\s*$")
# A prototype of a routine in a header: its name and parameter list.
PROTOTYPE = re.compile(r"^\s*(?:extern\s+|static\s+inline\s+|inline\s+)[^;(){}=]*?\b(?P<name>[A-Za-z_]\w*)\s*"
                       r"\((?P<params>[^;{}]*?)\)\s*(?:;|\{)", re.M)
OID_LIST = re.compile(r"(?:\bOid\s+\w+\s*\[[^\]]*\]\s*=?\s*|(?:std::)?(?:vector|array|initializer_list|set|"
                      r"unordered_set)\s*<\s*(?:const\s+)?Oid\b[^>]*>\s*\w*\s*=?\s*)\{$")
OID_DEFINE = re.compile(r"^\s*#\s*define\s+(?P<name>\w*(?:OID|Oid)\w*)\s+\(?(?P<value>\d+)[uU]?\)?\s*$")
HAND_NUMBER = re.compile(r"(?<![\w.'])(\d+)[uU]?(?![\w.'])")


def hand_id_exempt(rel, name):
    return any(rel.startswith(f) and (n == "*" or n == name) for f, n in HAND_ID_EXEMPTIONS)


def oid_parameters(root):
    """{routine: positions of its parameters of type Oid} for the routines
    the headers of src/include declare (one declaration with an Oid
    parameter is enough: overloads are rare and mean the same)."""
    params = {}
    base = os.path.join(root, "src", "include")
    for directory, subdirs, files in os.walk(base):
        subdirs.sort()
        for name in sorted(files):
            if not name.endswith(".h"):
                continue
            with open(os.path.join(directory, name), encoding="utf-8", errors="replace") as f:
                text = CODE_TOKENS.sub(blank, f.read())
            for m in PROTOTYPE.finditer(text):
                positions = set()
                for i, param in enumerate(split_top_level(m.group("params"))):
                    if re.fullmatch(r"\s*(?:const\s+)?Oid(?:\s+\w+)?(?:\s*=\s*[^,]*)?\s*", param):
                        positions.add(i)
                if positions:
                    params.setdefault(m.group("name"), set()).update(positions)
    return params


OID_ROUTINE = re.compile(r"^\s*(?:extern\s+|static\s+inline\s+|inline\s+|static\s+)*(?:const\s+)?Oid\s*\n?\s*"
                         r"(?P<name>[A-Za-z_]\w*)\s*\(", re.M)
OID_FIELD = re.compile(r"^[ \t]+(?:const\s+)?Oid\s+(?P<names>[A-Za-z_]\w*(?:\s*,\s*[A-Za-z_]\w*)*)\s*;", re.M)
ANY_FIELD = re.compile(r"^[ \t]+(?:const\s+|struct\s+|unsigned\s+)*(?P<type>[A-Za-z_][\w:]*)(?P<ptr>[\s*&]+)"
                       r"(?P<names>[A-Za-z_]\w*(?:\s*,\s*\**\s*[A-Za-z_]\w*)*)\s*(?:\[[^\]]*\])?\s*;", re.M)


def oid_typed_names(root):
    """(routines returning Oid, fields declared Oid) of the headers of
    src/include: the names whose values are Oids by declared type."""
    routines, fields = set(), {}
    base = os.path.join(root, "src", "include")
    for directory, subdirs, files in os.walk(base):
        subdirs.sort()
        for name in sorted(files):
            if name.endswith(".decl"):
                # the node declarations the node headers are generated from: "  field  type"
                with open(os.path.join(directory, name), encoding="utf-8", errors="replace") as f:
                    for m in re.finditer(r"^  ([A-Za-z_]\w*)\s+(\S+)", f.read(), re.M):
                        fields.setdefault(m.group(1), set()).add(m.group(2))
                continue
            if not name.endswith(".h"):
                continue
            with open(os.path.join(directory, name), encoding="utf-8", errors="replace") as f:
                text = CODE_TOKENS.sub(blank, f.read())
            routines |= {m.group("name") for m in OID_ROUTINE.finditer(text)}
            for m in ANY_FIELD.finditer(text):
                for n in m.group("names").split(","):
                    fields.setdefault(n.strip(), set()).add(m.group("type") + m.group("ptr").strip())
    # a field is an Oid when every struct that has one of its name declares it Oid
    return routines, {n for n, types in fields.items() if types == {"Oid"}}


def matching_open(code, close):
    """The offset of the '(' that the ')' at close closes, or -1."""
    depth = 0
    for i in range(close, max(-1, close - 2000), -1):
        c = code[i]
        if c == ")":
            depth += 1
        elif c == "(":
            depth -= 1
            if depth == 0:
                return i
    return -1


def split_top_level(text):
    """The comma-separated parts of text at nesting depth zero."""
    parts, depth, begin = [], 0, 0
    for i, c in enumerate(text):
        if c in "(<[{":
            depth += 1
        elif c in ")>]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(text[begin:i])
            begin = i + 1
    parts.append(text[begin:])
    return parts


def returns_oid(code, scope):
    """Whether the function of the scope (its head's line, and the line
    before it where the return type stands alone) returns Oid."""
    if scope is None:
        return False
    head = scope[0]
    before = code.rfind("\n", 0, max(0, head - 1)) + 1
    paren = code.find("(", head)
    text = " ".join(code[before:paren].split())
    return bool(re.search(r"(?:^|[\s;}])(?:(?:static|inline|extern|constexpr)\s+)*(?:const\s+)?Oid\s+[\w:]+$", text))


def enclosing_scope(scopes, at):
    for start, end in scopes:
        if start <= at < end:
            return start, end
    return None


def check_hand_written_ids(code, code_lines, line_starts, cats, rel, bounds, report, oid_params=None,
                           oid_names=(frozenset(), frozenset())):
    """Literal identifiers below FirstBootstrapObjectId in the places
    listed above, and in src/ the bounds themselves as an Oid constant."""
    if hand_id_exempt(rel, ""):
        return
    limit = {v: k for k, v in bounds.items()}["FirstBootstrapObjectId"]
    generated = re.compile(r"\b\w+_oid::\w+")

    in_tests = rel.startswith("tests/")

    def kinds_named(offset):
        """The kinds of object the words of the offset's line name (a
        word ending in a kind's word counts: conowner, collowner)."""
        line = bisect.bisect_right(line_starts, offset) - 1
        plain = generated.sub(" ", code_lines[line])
        ws = joined([w for name in re.findall(r"[A-Za-z_]\w*", plain) for w in words(name)])
        return {k for k, kws in KIND_WORDS.items()
                if ws & kws or any(w.removesuffix("s").endswith(kw) for w in ws for kw in kws if len(kw) >= 5)}

    def found(offset, value, name="", declared=False, kinds=None):
        if not 0 < value < limit or hand_id_exempt(rel, name):
            return
        known = [(k, n) for k, n in cats.objects.get(value, []) if kinds is None or k in kinds]
        if in_tests:
            # tests make objects of their own and pick their ids: a named
            # constant or variable is the test's own object (the checks
            # above refuse one named for a built-in object), and a number
            # elsewhere means a built-in object only where the line names
            # that object's kind
            named = kinds_named(offset) if kinds is None else kinds
            known = [(k, n) for k, n in known if k in named]
            if declared or not known:
                return
        line = bisect.bisect_right(line_starts, offset) - 1
        hint = ", ".join(f"{k}_oid::{n}" for k, n in known) or cats.oids.get(value, "")
        report(rel, line + 1, value, f"{value} is an object identifier written by hand: "
               + (f"use {hint}" if hint else "add a data row and use its generated constant"))

    # arguments for parameters of type Oid of the routines the headers declare
    for m in re.finditer(r"(?<![\w.>:])([A-Za-z_]\w*)\s*\(", code):
        positions = (oid_params or {}).get(m.group(1))
        if not positions or re.search(r"\b(?:extern|inline)\b[^;{}]*$", code[max(0, m.start() - 120):m.start()]):
            continue
        args = call_arguments(code, m.end() - 1)
        for i in positions:
            if i < len(args):
                nm = re.fullmatch(r"(\s*)(\d+)[uU]?\s*", args[i][0])
                if nm:
                    found(args[i][1] + len(nm.group(1)), int(nm.group(2)))
    scopes = function_scopes(code)
    oid_routines = set(oid_names[0]) | {m.group("name") for m in OID_ROUTINE.finditer(code)}
    oid_fields = set(oid_names[1])

    def declared_oid(name, at):
        """Whether name is a variable or parameter declared Oid in the
        function around at, or at file scope."""
        decl = r"\bOid\s+(?:[\w\s=,*]*,\s*)?" + re.escape(name) + r"\s*[;,=)\[{]"
        scope = enclosing_scope(scopes, at)
        if scope and re.search(decl, code[scope[0]:at]):
            return True
        return bool(re.search(r"(?m)^(?:static\s+|extern\s+)*(?:const\s+)?Oid\s+(?:[\w\s=,*]*,\s*)?" +
                              re.escape(name) + r"\s*[;,=\[]", code[:at]))

    def oid_typed(text, at):
        """Whether the expression that ends text (before at) is an Oid by
        declared type: a call of a routine returning Oid, a variable or
        parameter declared Oid, a field declared Oid."""
        text = text.rstrip()
        if text.endswith(")"):
            close = len(text) - 1
            start = matching_open(text, close)
            if start < 0:
                return False
            callee = re.search(r"([A-Za-z_]\w*)\s*$", text[:start])
            if callee is None:
                # a parenthesized expression or a C cast: the expression inside
                return bool(re.fullmatch(r"\(\s*Oid\s*\)", text[start:])) or \
                    (start > 0 and oid_typed(text[start + 1:close], at))
            if re.search(r"(?:->|\.)\s*$", text[:callee.start()]):
                return False		# a member function
            return callee.group(1) in oid_routines
        m = re.search(r"(?:(->|\.)\s*)?([A-Za-z_]\w*)$", text)
        if m is None:
            return False
        if m.group(1):
            return m.group(2) in oid_fields
        return declared_oid(m.group(2), at)

    # list elements: every number in the braces of an Oid list
    for m in re.finditer(r"\{", code):
        if OID_LIST.search(code[max(0, m.start() - 120):m.end()]):
            head = code[max(0, m.start() - 120):m.start()]
            name = re.findall(r"(\w+)\s*(?:\[[^\]]*\])?\s*=?\s*$", head)
            args = call_arguments(code, m.start())
            for text, at in args:
                nm = re.fullmatch(r"\s*(\d+)[uU]?\s*", text)
                if nm:
                    found(at, int(nm.group(1)), name[0] if name else "")
    for m in HAND_NUMBER.finditer(code):
        value, at = int(m.group(1)), m.start()
        start = code.rfind("\n", 0, at) + 1
        before = code[start:at]
        after = code[m.end():m.end() + 3]
        d = OID_DECLARED.search(before)
        if d:
            if re.search(r"\bfor\s*\(\s*(?:const\s+)?Oid\s+\w+\s*=\s*$", before):
                continue			# a loop's first value
            if value in bounds and rel.startswith("src/") and re.search(r"\bconst(?:expr)?\b", before) and \
                    not hand_id_exempt(rel, d.group("name")):
                report(rel, bisect.bisect_right(line_starts, at), value,
                       f"{value} is a bound of the identifier ranges written by hand: use {bounds[value]}")
            found(at, value, d.group("name"), declared=True)
        elif (OID_OPERAND.search(before) and re.match(r"[uU]?\s*[)}]", after)) or OID_C_CAST.search(before):
            found(at, value)
        elif INT_CONSTANT.search(before):
            # an integer constant named for one kind of identifier
            name = INT_CONSTANT.search(before).group("name")
            ws = joined(words(name))
            kinds = {k for k, kws in KIND_WORDS.items() if ws & kws}
            if kinds and ws & {"id", "oid", "ids", "oids"}:
                found(at, value, name, declared=True, kinds=kinds)
        elif re.search(r"\breturn\s+$", before) and re.match(r"[uU]?\s*;", after):
            if returns_oid(code, enclosing_scope(scopes, at)):
                found(at, value)
        elif re.search(r"\bcase\s+$", before):
            # the switch around it: its labels up to here
            sw = code.rfind("switch", 0, at)
            if sw >= 0 and not re.search(r"\bswitch\b", code[sw + 6:at]):
                head = re.match(r"switch\s*\(", code[sw:])
                args = call_arguments(code, sw + head.end() - 1) if head else []
                over_oid = len(args) == 1 and oid_typed(args[0][0], sw)
                if generated.search(code[sw:at]) or over_oid:
                    found(at, value)
        else:
            # compared with any name of the kind, or assigned to a field
            last = re.search(r"(?:(?:->|\.)\s*([A-Za-z_]\w*)\s*=|([A-Za-z_]\w*)\s*[=!]=)\s*$", before)
            assigned = re.search(r"(?<![\w.>])([A-Za-z_]\w*)\s*=\s*$", before)
            scope = enclosing_scope(scopes, at)
            if assigned and not last and scope and re.search(
                    r"\bOid\s+(?:[\w\s=,*]*,\s*)?" + assigned.group(1) + r"\s*[;,=)]", code[scope[0]:at]):
                # a variable declared Oid in this function
                found(at, value, assigned.group(1), declared=True)
            elif last:
                own = joined(words(last.group(1) or last.group(2)))
                kinds = {k for k, ws in STRONG_WORDS.items() if own & ws}
                if kinds:
                    found(at, value, kinds=kinds)
                elif last.group(2):
                    compared = re.search(r"\s*[=!]=\s*$", before)
                    if compared and oid_typed(before[:compared.start()], at):
                        found(at, value)
            elif re.search(r"\)\s*[=!]=\s*$", before):
                # compared with a call: exprType(node) == 25
                compared = re.search(r"\s*[=!]=\s*$", before)
                if oid_typed(before[:compared.start()], at):
                    found(at, value)
            else:
                # a number on the left: 25 == exprType(node)
                right = re.match(r"[uU]?\s*[=!]=\s*", code[m.end():m.end() + 8])
                if right and not re.search(r"[\w)\].]\s*$", re.sub(r"\breturn\s*$", "", before)):
                    tail = code[m.end() + right.end():m.end() + right.end() + 300]
                    operand = re.match(r"(?:[A-Za-z_]\w*\s*(?:->|\.)\s*)*[A-Za-z_]\w*", tail)
                    if operand:
                        expr = operand.group(0)
                        rest = tail[operand.end():]
                        if rest.lstrip().startswith("("):
                            open_at = operand.end() + len(rest) - len(rest.lstrip())
                            args = call_arguments(tail, open_at)
                            if args:
                                expr = tail[:args[-1][1] + len(args[-1][0]) + 1]
                        if oid_typed(expr, at):
                            found(at, value)
    for i, line in enumerate(code_lines):
        d = OID_DEFINE.match(line)
        if d:
            found(line_starts[i] + line.index(d.group("value"), line.index(d.group("name")) + len(d.group("name"))),
                  int(d.group("value")), d.group("name"))


def id_ranges(root):
    """The bounds of access/transam.h, by value: FirstBootstrapObjectId
    (where the ids the system hands out at run time begin) and
    FirstNormalObjectId."""
    bounds = {"FirstBootstrapObjectId": 10000, "FirstNormalObjectId": 16384}
    path = os.path.join(root, "src", "include", "access", "transam.h")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for name in bounds:
            m = re.search(r"\b" + name + r"\s*=\s*(\d+)", text)
            if m:
                bounds[name] = int(m.group(1))
    return {v: k for k, v in bounds.items()}


def check(root):
    cats = Catalogs(root)
    bounds = id_ranges(root)
    findings, seen = [], set()

    def report(path, number, message):
        seen.add((os.path.relpath(path, root), number))
        findings.append(f"{os.path.relpath(path, root)}:{number}: {message}")

    def report_hand(rel, number, value, message):
        # one finding per line: the checks above may have named it already
        if (rel, number) not in seen:
            seen.add((rel, number))
            findings.append(f"{rel}:{number}: {message}")

    skip = os.path.join(root, "tests", "cli", "fixtures")
    oid_params = oid_parameters(root)
    oid_names = oid_typed_names(root)
    for top in ("src", "tests"):
        for directory, subdirs, files in os.walk(os.path.join(root, top)):
            if os.path.abspath(directory).startswith(os.path.abspath(skip)):
                subdirs[:] = []
                continue
            subdirs.sort()
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(directory, name)
                try:
                    with open(path, encoding="utf-8") as f:
                        text = f.read()
                except (UnicodeDecodeError, OSError):
                    continue
                check_file(path, text, cats, report)
                code = CODE_TOKENS.sub(blank, text)
                code_lines = code.split("\n")
                line_starts = [0]
                for line in code_lines:
                    line_starts.append(line_starts[-1] + len(line) + 1)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                check_hand_written_ids(code, code_lines, line_starts, cats, rel, bounds, report_hand, oid_params,
                                       oid_names)
    return cats, findings


def main(argv):
    if len(argv) > 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    cats, findings = check(root)
    for f in findings:
        print(f, file=sys.stderr)
    if findings:
        print(f"{len(findings)} catalog facts written by hand", file=sys.stderr)
        return 1
    print(f"no catalog column number or identifier written by hand ({len(cats.columns)} catalogs, "
          f"{len(cats.index_names)} indexes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
