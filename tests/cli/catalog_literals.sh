#!/usr/bin/env bash
# No catalog column number, catalog identifier, catalog index identifier or
# identifier of a built-in object (function, type, operator, operator family
# and class, access method, role, database, tablespace, collation, schema,
# language) is written by hand in src/ and tests/ (this tree), and the
# check fails when one is: each case copies the fixture tree, plants one
# such literal
# and expects the checker to fail naming it; the unbroken copy must pass,
# and so must copies that add numbers which are not catalog facts.
#
#   tests/cli/catalog_literals.sh BUILD_DIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
checker="$top/scripts/check_catalog_literals.py"
fixture="$here/fixtures/catalog_literals"
. "$here/lib/cases.sh"
. "$here/lib/tree_checks.sh"

reader=src/backend/reader.cpp
at_namespace='/^namespace$/i\'

expect "this tree" "$top" ""
run_case "unchanged fixture" "$reader" "" ""

# Constants for catalog columns.
run_case "column constant named for its catalog" "$reader" "${at_namespace}constexpr AttrNumber kConstraintRelidColumn = 4;" \
  "reader.cpp:9: constant kConstraintRelidColumn = 4 is a catalog column number"
run_case "column constant named for its column" "$reader" "${at_namespace}constexpr int kConrelid = 3;" \
  "constant kConrelid = 3 is a catalog column number"
run_case "column constants in a namespace of the catalog" "$reader" \
  "${at_namespace}namespace con\n{\nconstexpr AttrNumber name = 1,\n\trelid = 4;\n}" \
  "constant relid = 4 is a catalog column number"
run_case "column count" "$reader" "${at_namespace}constexpr int kConstraintNatts = 4;" \
  "constant kConstraintNatts = 4 is a catalog column number"
run_case "column number as a macro" "$reader" "${at_namespace}#define CONSTRAINT_CONRELID 4" \
  "constant CONSTRAINT_CONRELID = 4 is a catalog column number"

# Literal column numbers where a catalog row is read or formed.
run_case "scan key on a column number" "$reader" "s/ScanKeyInit(&key, Anum_vq_constraint_conrelid,/ScanKeyInit(\&key, 4,/" \
  "ScanKeyInit reads column 4 of a catalog by number"
run_case "column read by number" "$reader" "s/heap_getattr(tup, Anum_vq_constraint_contype,/heap_getattr(tup, 3,/" \
  "heap_getattr reads column 3 of a catalog by number"
run_case "cached column read by number" "$reader" "s/Anum_vq_class_relname, &isnull/1, \&isnull/" \
  "SysCacheGetAttr reads column 1 of a catalog by number"
run_case "row value by position" "$reader" "s/values\[Anum_vq_constraint_contype - 1\]/values[2]/" \
  "values[2] is a catalog column by position"
run_case "column number in a table row" "$reader" "s/{relation_oid::vq_class, Anum_vq_class_relowner}/{relation_oid::vq_class, 3}/" \
  "3 in a row of OwnerColumn is a catalog column number"
run_case "column number in a test" tests/reader_test.cpp "s/heap_getattr(tup, Anum_vq_class_relname,/heap_getattr(tup, 1,/" \
  "reader_test.cpp:15: heap_getattr reads column 1 of a catalog by number"

# Identifiers of catalogs, indexes and TOAST tables.
run_case "index identifier constant" "$reader" "${at_namespace}constexpr Oid kConstraintRelidIndex = 2665;" \
  "2665 is the identifier of vq_constraint_conrelid_index: use index_oid::vq_constraint_conrelid_index"
run_case "catalog opened by number" "$reader" "s/heap_open(relation_oid::vq_constraint, AccessShareLock)/heap_open(2606, AccessShareLock)/" \
  "2606 is the identifier of vq_constraint: use relation_oid::vq_constraint"
run_case "index scanned by number" "$reader" "s/index_oid::vq_constraint_conrelid_index, true/2665, true/" \
  "2665 is the identifier of vq_constraint_conrelid_index"
run_case "TOAST table opened by number" "$reader" "s/heap_open(relation_oid::vq_constraint, RowExclusiveLock)/heap_open(9004, RowExclusiveLock)/" \
  "9004 is the identifier of vq_constraint: use toast_oid::vq_constraint"
run_case "identifiers together in a table" "$reader" "${at_namespace}const unsigned kShared[] = {\n\t1259,\n\t2662,\n};" \
  "1259 is the identifier of vq_class"
run_case "catalog identifier in a test" tests/reader_test.cpp "s/heap_open(relation_oid::vq_class,/heap_open(1259,/" \
  "reader_test.cpp:9: 1259 is the identifier of vq_class"

# Identifiers of built-in objects: one planted literal of each kind.
while IFS='|' read -r name planted expected; do
  run_case "$name" "$reader" "${at_namespace}$planted" "$expected"
done <<'CASES'
function identifier|constexpr Oid kInt4EqProc = 65;|65 is the identifier of fn int4eq: use fn_oid::int4eq
type identifier|constexpr Oid kInt4Type = 23;|23 is the identifier of type int4: use type_oid::int4
type compared with a type field|bool is_int4(const Var *v) { return v->vartype == 23; }|23 is the identifier of type int4: use type_oid::int4
operator identifier|constexpr Oid kInt4EqualOperator = 5000;|5000 is the identifier of operator int4eq: use operator_oid::int4eq
operator family identifier|constexpr Oid kIntegerFamily = 7101;|7101 is the identifier of opfamily btree_integer_ops: use opfamily_oid::btree_integer_ops
operator class identifier|constexpr Oid kInt4Opclass = 1978;|1978 is the identifier of opclass btree_int4_ops: use opclass_oid::btree_int4_ops
access method identifier|constexpr Oid kBtreeMethod = 403;|403 is the identifier of access_method btree: use access_method_oid::btree
access method compared with relam|bool is_btree(const Relation r) { return r->rd_rel->relam == 403; }|403 is the identifier of access_method btree: use access_method_oid::btree
role looked up by number|HeapTuple superuser_row() { return SearchSysCache1(RoleByOid, ObjectIdGetDatum(10)); }|10 is the identifier of role bootstrap_superuser: use role_oid::bootstrap_superuser
database identifier|constexpr Oid kTemplateDatabase = 1;|1 is the identifier of database template1: use database_oid::template1
tablespace identifier|constexpr Oid kDefaultTablespace = 1663;|1663 is the identifier of tablespace vq_default: use tablespace_oid::vq_default
collation identifier|constexpr Oid kCCollation = 950;|950 is the identifier of collation C: use collation_oid::C
collation compared with a collation field|bool is_c(const Var *v) { return v->varcollid == 950; }|950 is the identifier of collation C: use collation_oid::C
schema identifier|constexpr Oid kSchema = 2200;|2200 is the identifier of namespace public_: use namespace_oid::public_
schema as a default argument|void add_table(const char *name, Oid nsp = 2200);|2200 is the identifier of namespace public_: use namespace_oid::public_
language identifier|constexpr Oid kInternalLanguage = 12;|12 is the identifier of language internal: use language_oid::internal
constant named for the object|constexpr Oid kPublic = 2200;|2200 is the identifier of namespace public_: use namespace_oid::public_
small constant named for the object|constexpr Oid kInt4 = 23;|23 is the identifier of type int4: use type_oid::int4
CASES

# Numbers that are no catalog facts pass: in strings and comments, or with
# nothing around them that names a catalog.
run_case "identifier in a comment and a message" "$reader" \
  's|^int$|/* vq_class is 1259; its index 2662 */\nconst char *kWhich = "relation 1259 (vq_class)";\nint|' ""
run_case "a number that happens to be an identifier" "$reader" "s|seconds / 2662|seconds / 1259|" ""
run_case "small numbers beside names of no kind" "$reader" \
  "${at_namespace}constexpr Oid kFirstChild = 16385;\nconstexpr int kRetries = 10;\nconstexpr Oid kNone = 0;" ""
run_case "a test's own objects" tests/reader_test.cpp \
  "/^TEST/i\\constexpr Oid kFirstChild = 1;\nconstexpr Oid kPlainNumber = 65;\nOid kOwn[] = {7, 4242};\n" ""
run_case "a loop over numbers" "$reader" "${at_namespace}void walk() { for (Oid r = 950; r < 960; r++) visit(r); }" ""
run_case "the generated constants" "$reader" \
  "${at_namespace}constexpr Oid kInt4EqualOperator = operator_oid::int4eq;\nconstexpr Oid kBtree = access_method_oid::btree;" ""

# Identifiers written by hand in the code: any number below the ids handed
# out at run time, in a place that takes an identifier, whether or not a
# data file holds it.
while IFS='|' read -r name planted expected; do
  run_case "$name" "$reader" "${at_namespace}$planted" "$expected"
done <<'CASES'
Oid constant of no row|constexpr Oid kUnknownThing = 4242;|4242 is an object identifier written by hand: add a data row
Oid constant of no kind|constexpr Oid kPlainNumber = 65;|65 is an object identifier written by hand: use fn_oid::int4eq
parameter default|void add_table(const char *name, Oid where = 77);|77 is an object identifier written by hand
Oid array|const Oid kFamilies[] = {1976, 7101};|1976 is an object identifier written by hand
Oid list|std::vector<Oid> kMembers{InvalidOid, 4243};|4243 is an object identifier written by hand
datum of an identifier|Datum probe() { return ObjectIdGetDatum(777); }|777 is an object identifier written by hand
cast to Oid|Oid special() { return static_cast<Oid>(4321); }|4321 is an object identifier written by hand
macro named for an identifier|#define VQ_SPECIAL_OID 4017|4017 is an object identifier written by hand
case label beside generated ones|int width(Oid t) { switch (t) { case type_oid::int4: return 4; case 4999: return 8; } return 0; }|4999 is an object identifier written by hand
field of one kind|bool is_mine(const Var *v) { return v->vartype == 4998; }|4998 is an object identifier written by hand
field assigned|void mark(OpExpr *op) { op->opno = 4997; }|4997 is an object identifier written by hand
bound of the run-time ids|constexpr Oid kFirstUser = 16384;|16384 is a bound of the identifier ranges written by hand: use FirstNormalObjectId
assigned to an Oid variable|void pick() { Oid t; t = 23; use(t); }|23 is an object identifier written by hand: use type_oid::int4
C cast to Oid|Oid rel() { return (Oid) 1259; }|1259 is an object identifier written by hand
returned by a routine returning Oid|Oid\nfirst_type(void)\n{\n\treturn 23;\n}|23 is an object identifier written by hand: use type_oid::int4
parameter of type Oid|void probe() { lookup_type_cache(23, 0); }|23 is an object identifier written by hand: use type_oid::int4
only parameter of type Oid|Oid probe() { return get_array_type(4997); }|4997 is an object identifier written by hand
datum read as an identifier|bool same(Datum d) { return DatumGetObjectId(23) == d; }|23 is an object identifier written by hand: use type_oid::int4
integer constant named for a type|static const unsigned int kInt4TypeId = 23;|23 is an object identifier written by hand: use type_oid::int4
routine returning Oid compared|bool is_text(Node *node) { return exprType(node) == 23; }|23 is an object identifier written by hand: use type_oid::int4
routine returning Oid compared from the left|bool not_text(Node *node) { return 23 != exprType(node); }|23 is an object identifier written by hand: use type_oid::int4
routine of the file returning Oid|static Oid\nresult_type(int n)\n{\n\treturn n > 0 ? InvalidOid : InvalidOid;\n}\nbool is_text(int n) { return result_type(n) == 23; }|23 is an object identifier written by hand: use type_oid::int4
case over a routine returning Oid|int width(Node *n) { switch (exprType(n)) { case 23: return 4; } return -1; }|23 is an object identifier written by hand: use type_oid::int4
case over an Oid parameter|int width(Oid t) { switch (t) { case 23: return 4; } return -1; }|23 is an object identifier written by hand: use type_oid::int4
Oid parameter of an unknown name|bool probe(Oid t) { return t == 23; }|23 is an object identifier written by hand: use type_oid::int4
Oid variable of an unknown name|bool probe(Node *n) { const Oid t = exprType(n); return t != 23; }|23 is an object identifier written by hand: use type_oid::int4
Oid variable at file scope|static Oid kept;\nbool probe() { return kept == 23; }|23 is an object identifier written by hand: use type_oid::int4
field declared Oid|bool is_text(const ResultColumn *c) { return c->resulttype == 23; }|23 is an object identifier written by hand: use type_oid::int4
CASES
run_case "numbers compared with what is no Oid" "$reader" \
  "${at_namespace}bool small(int t, Node *n, const ResultColumn *c) { return t == 25 || exprTypmod(n) == 25 || c->resultwidth == 25 || q.size() == 25; }\nint pick(int n) { switch (n) { case 25: return 1; } return 0; }" ""
run_case "numbers where no identifier goes" "$reader" \
  "${at_namespace}int rows() { int n; n = 23; return count_rows(25) + n; }\nint hours() { return 23; }\nconst unsigned int kRetryLimit = 23;" ""

# In tests a built-in object by number, where the line names its kind.
run_case "built-in role as a test's row owner" tests/reader_test.cpp \
  "s/EXPECT_FALSE(isnull);/EXPECT_FALSE(isnull);\n\t\tOid owners[] = {10};/" \
  "reader_test.cpp:17: 10 is an object identifier written by hand: use role_oid::bootstrap_superuser"
run_case "a switch without generated labels" "$reader" \
  "${at_namespace}int bucket(int n) { switch (n) { case 4999: return 1; } return 0; }" ""

finish "catalog literal checks passed"
