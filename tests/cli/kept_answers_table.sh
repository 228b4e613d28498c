#!/usr/bin/env bash
# Every answer kept for the statement path has its row in the kept answers'
# table (src/backend/utils/cache/kept_answers.cpp), which alone wires its
# invalidations, and the check fails when one does not: each case copies the
# fixture tree, plants one fault (a cache callback registered by hand; a
# kept record set however it is made, a static variable given a catalog
# lookup, a reading of a change counter kept in a variable no row names, or
# a routine of the callback shape without a row; a row that lost what its
# owner needs) and
# expects scripts/check_kept_answers.py to fail naming it; the unbroken copy
# must pass, and so must copies that add what is no fault.
#
#   tests/cli/kept_answers_table.sh BUILD_DIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
checker="$top/scripts/check_kept_answers.py"
fixture="$here/fixtures/kept_answers"
. "$here/lib/cases.sh"
. "$here/lib/tree_checks.sh"

coerce=src/backend/parser/parse_coerce.cpp
table=src/backend/utils/cache/kept_answers.cpp
at_return='/^\treturn coercion_path_cache;$/i\'

expect "this tree" "$top" ""
run_case "unchanged fixture" "$coerce" "" ""

# One fault of each kind.
while IFS='|' read -r name file planted expected; do
  run_case "$name" "$file" "$planted" "$expected"
done <<'CASES'
syscache callback by hand|src/backend/parser/parse_coerce.cpp|/^\treturn coercion_path_cache;$/i\\tCacheRegisterSyscacheCallback(TypeByOid, forget_coercion_paths, 0);|parse_coerce.cpp:19: CacheRegisterSyscacheCallback registers a cache callback by hand
relcache callback by hand|src/backend/utils/cache/plancache.cpp|/^\treport(/i\\tCacheRegisterRelcacheCallback(PlanCacheRelCallback, 0);|plancache.cpp:13: CacheRegisterRelcacheCallback registers a cache callback by hand
registration at global scope|src/backend/parser/parse_coerce.cpp|/^\treturn coercion_path_cache;$/i\\t::CacheRegisterSyscacheCallback(CastBySourceTarget, forget_coercion_paths, 0);|CacheRegisterSyscacheCallback registers a cache callback by hand
registration in a header|src/include/utils/kept_answers.h|1i\inline void wire() { CacheRegisterSyscacheCallback(0, nullptr, 0); }|kept_answers.h:1: CacheRegisterSyscacheCallback registers a cache callback by hand
kept records without a row|src/backend/utils/cache/lsyscache.cpp|/^KeptFacts<OperatorRow>/a\KeptFacts<CastFacts> kept_casts("Casts", CastByOid, true);|lsyscache.cpp:7: kept answer kept_casts has no row
kept records made with braces|src/backend/utils/cache/lsyscache.cpp|/^KeptFacts<OperatorRow>/a\KeptFacts<CastFacts> kept_casts{"Casts", CastByOid, true};|kept answer kept_casts has no row
catalog counter read without a row|src/backend/parser/parse_coerce.cpp|/^\treturn coercion_path_cache;$/i\\tif (seen != CatalogChangeCount)\n\t\tforget();|parse_coerce.cpp:19: CatalogChangeCount is read by a kept answer with no row declaring VQ_KEPT_CATALOG_CHANGES
epoch read without a row|src/backend/parser/parse_coerce.cpp|/^\treturn coercion_path_cache;$/i\\tseen = RelationCacheCatalogEpoch;|RelationCacheCatalogEpoch is read by a kept answer with no row declaring VQ_KEPT_RELCACHE_EPOCH
received count read without a row|src/backend/parser/parse_coerce.cpp|/^\treturn coercion_path_cache;$/i\\tseen = receivedInvalCount;|receivedInvalCount is read by a kept answer with no row declaring VQ_KEPT_RECEIVED_MESSAGES
row without the counter its owner reads|src/backend/utils/cache/kept_answers.cpp|s/VQ_KEPT_CATALOG_CHANGES . //|kept_statements.cpp:7: CatalogChangeCount is read by a kept answer with no row declaring VQ_KEPT_CATALOG_CHANGES
row of records removed|src/backend/utils/cache/kept_answers.cpp|/"operator rows"/,/nullptr},$/d|lsyscache.cpp:6: kept answer kept_operator_rows has no row
kept records made with new|src/backend/utils/cache/lsyscache.cpp|$a\\nOperatorRow *\nfind_row(Oid op)\n{\n\tstatic auto *facts = new KeptFacts<OperatorRow>("Rows", OperatorByOid, true);\n\treturn facts->find(op);\n}|lsyscache.cpp:18: kept answer facts has no row
kept records made by a copy|src/backend/utils/cache/lsyscache.cpp|$a\\nOperatorRow *\nfind_row(Oid op)\n{\n\tstatic auto facts = KeptFacts<OperatorRow>("Rows", OperatorByOid, true);\n\treturn facts.find(op);\n}|lsyscache.cpp:18: kept answer facts has no row
kept records of a row in another file|src/backend/parser/parse_coerce.cpp|$a\KeptFacts<OperatorRow> kept_operator_rows("Operator rows", OperatorByOid, true);|parse_coerce.cpp:21: kept answer kept_operator_rows has no row
static cache of a lookup with no invalidation|src/backend/parser/parse_coerce.cpp|$a\\nOid\ntext_type(void)\n{\n\tstatic Oid kept;\n\n\tif (!OidIsValid(kept))\n\t\tkept = TypenameGetTypid("text");\n\treturn kept;\n}|parse_coerce.cpp:25: kept answer kept keeps a catalog lookup (TypenameGetTypid) and has no row
static lookup in its initializer|src/backend/parser/parse_coerce.cpp|$a\\nOid\ntext_type(void)\n{\n\tstatic const char *name = "text";\n\tstatic Oid text_oid = TypenameGetTypid(name);\n\n\treturn text_oid;\n}|kept answer text_oid keeps a catalog lookup (TypenameGetTypid) and has no row
const static lookup|src/backend/parser/parse_coerce.cpp|/^\treturn coercion_path_cache;$/i\\tstatic const Oid text_oid = TypenameGetTypid("text");|parse_coerce.cpp:19: kept answer text_oid keeps a catalog lookup (TypenameGetTypid) and has no row
lookup kept in a namespace|src/backend/parser/parse_coerce.cpp|/^DynaHashTable \*coercion_path_cache/a\Oid\t\tpublic_schema = InvalidOid;\nvoid\nremember_public(void)\n{\n\tpublic_schema = get_namespace_oid("public", false);\n}|parse_coerce.cpp:6: kept answer public_schema keeps a catalog lookup (get_namespace_oid) and has no row
second kept answer on a counter|src/backend/tcop/kept_statements.cpp|$a\\nstatic uint64 seen_settings;\n\nbool\nsettings_unchanged(void)\n{\n\treturn seen_settings == ConfigChangeCount;\n}|kept_statements.cpp:15: ConfigChangeCount is kept in seen_settings, which no row of src/backend/tcop/kept_statements.cpp declaring VQ_KEPT_SETTING_CHANGES names
second kept answer storing a counter|src/backend/tcop/kept_statements.cpp|$a\\nvoid\nnote_settings(Entry *e)\n{\n\te->settings_seen = ConfigChangeCount;\n}|ConfigChangeCount is kept in settings_seen, which no row
counter read in another shape|src/backend/tcop/kept_statements.cpp|$a\\nvoid\nnote(void)\n{\n\tremember(CatalogChangeCount);\n}|kept_statements.cpp:13: CatalogChangeCount is read in a shape the check cannot tie to a row
syscache routine without a row|src/backend/parser/parse_coerce.cpp|$a\\nvoid\nforget_casts(Datum, int, uint32)\n{\n}|forget_casts has the shape of a cache callback but no row
relcache routine without a row|src/backend/parser/parse_coerce.cpp|$a\\nstatic void\nforget_relation_casts(Datum arg, Oid relid)\n{\n}|forget_relation_casts has the shape of a cache callback but no row
routine on one line without a row|src/backend/parser/parse_coerce.cpp|$a\\nvoid forget_casts(Datum arg, int cacheid, uint32 hashvalue) {|forget_casts has the shape of a cache callback but no row
row's routine not in its owner|src/backend/utils/cache/kept_answers.cpp|s/forget_coercion_paths, nullptr/forget_coercions, nullptr/|routine forget_coercions of row "coercion pathways" is not defined in src/backend/parser/parse_coerce.cpp
row's owner missing|src/backend/utils/cache/kept_answers.cpp|s#"parser/parse_coerce.cpp"#"parser/parse_cast.cpp"#|owner src/backend/parser/parse_cast.cpp of row "coercion pathways" does not exist
CASES
break_copy "$fixture" "$work/tree" "" ""
rm "$work/tree/$table"
expect "table missing" "$work/tree" "the kept answers' table is missing"

# What is no fault passes.
run_case "registration in a comment and a string" "$coerce" \
  "${at_return}\t/* CacheRegisterSyscacheCallback(TypeByOid, f, 0) is the table's now */\n\tnote(\"CacheRegisterRelcacheCallback(f, 0)\");" ""
run_case "registration in the registrar" src/backend/utils/cache/inval.cpp \
  '/^\tvq_kept_answers_row_changed/a\\tCacheRegisterSyscacheCallback(cacheid, nullptr, 0);' ""
run_case "counter read by its owner with a row" src/backend/tcop/kept_statements.cpp \
  's/^}$/\treturn entry.catalog_count == CatalogChangeCount;\n}/' ""
run_case "statics that keep no lookup" "$coerce" \
  "${at_return}\tstatic int calls;\n\tcalls = count_rows(3);\n\tstatic const char *kName = \"text\";" ""
break_copy "$fixture" "$work/tree" "$table" 's/"coercion_path_cache", "parser/"coercion_path_cache, text_oid", "parser/'
sed -i '$a\\nOid\ntext_type(void)\n{\n\tstatic Oid text_oid = TypenameGetTypid("text");\n\n\treturn text_oid;\n}' \
  "$work/tree/$coerce"
expect "a lookup kept in a variable its row names" "$work/tree" ""
run_case "a record set's type as a parameter" src/backend/utils/cache/lsyscache.cpp \
  '$a\\nint\ncount_rows(const KeptFacts<OperatorRow> \&facts, KeptFacts<OperatorRow> *other);' ""
run_case "routines of other shapes" "$coerce" '$a\\nDatum\nconvert_cast(Datum value, Oid type)\n{\n\tuse(value, type);\n}\n\nDatum\nforget_value(Datum arg, int n, uint32 h)\n{\n}' ""

finish "kept answers' table checks passed"
