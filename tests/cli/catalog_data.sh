#!/usr/bin/env bash
# The catalog generator refuses inconsistent catalog data: each case copies
# the data files, breaks one reference and expects the generator to fail
# with a message naming the problem; the unbroken copy must pass, and the
# bootstrap script it writes must read as bootstrap mode reads it
# (check_bootstrap_script.py), which is checked to catch broken scripts too.
#
#   tests/cli/catalog_data.sh BUILD_DIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
gen="$top/src/backend/catalog/gen_catalog.py"
checker="$here/check_bootstrap_script.py"
data="$top/src/include/catalog/data"
. "$here/lib/cases.sh"

# run_case NAME FILE SED-EXPRESSION EXPECTED-TEXT
run_case() {
  break_copy "$data" "$work/data" "$2" "$3"
  rm -rf "$work/out"
  out=$(python3 "$gen" "$work/data" "$work/out/include" "$work/out/src" "$work/out/share" 2>&1)
  expect_outcome "$1" $? "$out" "$4"
}

# line FILE AWK-CONDITION: the number of the first data line that matches
line() {
  awk -F'\t' "!/^#/ && ($2) { print NR; exit }" "$data/$1"
}

run_case "unchanged data" vq_proc.dat "" ""
script="$work/out/share/vq_bootstrap.script"
checked=$(python3 "$checker" "$script" 2>&1)
expect_outcome "generated script reads as bootstrap mode reads it" $? "$checked" ""

# The row records hold their offsets and sizes as static assertions: each
# generated record header compiles on its own.
build=$(cd "$1" && pwd)
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
records=$(ls "$work/out/include/catalog/" | sed -n 's/^\(vq_[a-z_]*\.h\)$/#include "catalog\/\1"/p')
compiled=$(printf '#include "c.h"\n%s\n' "$records" |
  "$cxx" -std=c++20 -fsyntax-only -Werror -I"$work/out/include" -I"$build/include" -I"$top/src/include" -x c++ - 2>&1)
expect_outcome "the record headers compile" $? "$compiled" ""
[ "$(grep -c . <<<"$records")" -gt 40 ] || expect_outcome "a record header per catalog" 1 "$records" ""

run_case "operator over the wrong types" vq_operator.dat \
  's/^+\tb\tint4\tint4\tint4\t177\t/+\tb\tint4\tint8\tint4\t177\t/' "takes"
run_case "missing commutator" vq_operator.dat '/^>\tb\tint2\tint8\t/d' "no commutator"
run_case "unknown type" vq_cast.dat 's/^int2\tint4\t313/int2\tint44\t313/' "unknown type"
run_case "cast through a function of other types" vq_cast.dat \
  's/^int2\tint4\t313\ti/int2\tint4\t314\ti/' "takes"
run_case "aggregate over a plain function" vq_aggregate.dat 's/^2116\t/177\t/' "not an aggregate row"
run_case "transition of the wrong state type" vq_aggregate.dat 's/^2116\t768\t/2116\t770\t/' "takes"
run_case "array type of no type" vq_type.dat 's/^16\tbool\t1\tt\tb\tp\t-\t_bool\t/16\tbool\t1\tt\tb\tp\t-\t_boolx\t/' \
  "typarray names no type"
run_case "input function of no row" vq_type.dat 's/\t1242\t1243\t/\t9999\t1243\t/' "typinput names no function"
run_case "modifier input function of no row" vq_type.dat 's/\t2913\tS\t/\t9913\tS\t/' "typmodin names no function"
run_case "type name twice" vq_type.dat 's/^17\tbytea\t/17\tbool\t/' "repeated type name"
run_case "identifiers out of order" vq_type.dat 's/^17\tbytea\t/15\tbytea\t/' "ascending"

# One OID per object across all the files: each case gives an object an
# OID that another file's row already has.
op=$(line vq_operator.dat '$9 == "5000"')
type23=$(line vq_type.dat '$1 == "23"')
nsp=$(line vq_namespace.dat '$1 == "2200"')
run_case "operator OID of a type" vq_operator.dat 's/\t5000$/\t23/' \
  "vq_operator.dat:$op: OID 23 is already used at $work/data/vq_type.dat:$type23"
run_case "schema OID of a catalog" vq_namespace.dat 's/^2200\t/1259\t/' \
  "vq_namespace.dat:$nsp: OID 1259 is already used at $work/data/vq_class.dat:$(line vq_class.dat '$1 == "1259"')"
run_case "operator class OID of a function" vq_opclass.dat 's/^1979\t/350\t/' \
  "vq_opclass.dat:$(line vq_opclass.dat '$1 == "1979"'): OID 350 is already used at $work/data/vq_proc.dat:$(line vq_proc.dat '$1 == "350"')"
run_case "OID beyond the built-in range" vq_namespace.dat 's/^2200\t/10000\t/' \
  "vq_namespace.dat:$nsp: OID 10000 is not between 1 and 9999"

# Every object a row names exists.
run_case "function argument of no type" vq_proc.dat 's/^65\tint4eq\t2\ts\t-\tint4,int4\t/65\tint4eq\t2\ts\t-\tint4,int44\t/' \
  "vq_proc.dat:$(line vq_proc.dat '$1 == "65"'): unknown type 'int44'"
bool_ops=$(line vq_opclass.dat '$1 == "7007"')
run_case "class of no type" vq_opclass.dat 's/^7007\tbtree\tbool_ops\tbool\t/7007\tbtree\tbool_ops\tbool8\t/' \
  "vq_opclass.dat:$bool_ops: unknown type 'bool8' in column intype"
run_case "class over a type without its operators" vq_opclass.dat \
  's/^7007\tbtree\tbool_ops\tbool\t/7007\tbtree\tbool_ops\tpoint\t/' \
  "vq_opclass.dat:$bool_ops: no operator < (point, point) for strategy 1"
run_case "class of no family" vq_opclass.dat 's/\t424:bool_ops\t/\t7199\t/' \
  "vq_opclass.dat:$bool_ops: family 7199 names no operator family of btree"
run_case "comparison function of no row" vq_opclass.dat 's/\t7290\t1693$/\t7290\t9693/' \
  "vq_opclass.dat:$bool_ops: no function 9693"
run_case "access method routine of no row" vq_am.dat 's/^403\tbtree\t\(.*\)\t331\t333\t/403\tbtree\t\1\t9331\t333\t/' \
  "vq_am.dat:$(line vq_am.dat '$1 == "403"'): aminsert names no function '9331'"
run_case "TOAST table of no catalog" vq_toast.dat 's/^vq_proc\t/vq_prok\t/' \
  "vq_toast.dat:$(line vq_toast.dat '$1 == "vq_proc"'): no catalog 'vq_prok' in vq_class.dat"
run_case "index key type without a class" vq_catalog_columns.dat \
  's/^vq_depend\t1\tclassid\toid\t26\t4\tt\ti\t/vq_depend\t1\tclassid\txid\t28\t4\tt\ti\t/' \
  "vq_index.dat:$(line vq_index.dat '$1 == "2673"'): no B-tree operator class for a key column of type xid"

run_case "catalog without its OID flag" vq_class.dat 's/^2608\tvq_depend\t-\tf\tf\t/2608\tvq_depend\t-\tf\t-\t/' \
  "vq_class.dat:$(line vq_class.dat '$1 == "2608"'): relhasoids must be t or f"

# A function row must give its argument and result types, and two rows of
# one SQL name and argument types cannot both be in the function catalog.
run_case "function row without its types" vq_proc.dat 's/^31\tbyteaout\t1\ts\t-\tbytea\t/31\tbyteaout\t1\ts\t-\t-\t/' \
  "vq_proc.dat:$(line vq_proc.dat '$1 == "31"'): argument and result types must be given, not -"
run_case "two function rows of one signature" vq_proc.dat 's/^39\tint2out\t1\ts\t-\tint2\t/39\tint2out\t1\ts\t-\tint4\t/; s/^39\tint2out\t/39\tint4out\t/' \
  "vq_index.dat:$(line vq_index.dat '$1 == "2691"'): rows 39 and 43 of vq_proc have the same key (int4out, 23, 11) of unique index vq_proc_proname_proargtypes_pronamespace_index"
# A built routine is reached by its SQL name, by a row of another catalog
# or as a routine only the system calls: one left without any of them fails.
run_case "routine reached by nothing" vq_proc.dat 's/^696\tnetwork_netmask\t\(.*\)\t=\tnetmask$/696\tnetwork_netmask\t\1\t=/' \
  "vq_proc.dat:$(line vq_proc.dat '$1 == "696"'): routine network_netmask (function 696) is reached by no SQL name"
run_case "system routine unmarked" vq_proc.dat 's/^\(3136\tdate_sortsupport\t.*\)\tsystem$/\1\t-/' \
  "routine date_sortsupport (function 3136) is reached by no SQL name, operator, cast, type or system caller"
# A function of language sql gives its body, double-quoted, in place of an
# entry point, and is called by its SQL name.
run_case "SQL-language body not quoted" vq_proc.dat 's/^1812\t"select vq_catalog.length($1)"\t/1812\tbitlength\t/' \
  "vq_proc.dat:$(line vq_proc.dat '$1 == "1812"'): the body of an SQL-language function must be double-quoted"
run_case "SQL-language function without its SQL name" vq_proc.dat 's/^\(1812\t.*\t=\t\)bit_length\t/\1-\t/' \
  "vq_proc.dat:$(line vq_proc.dat '$1 == "1812"'): an SQL-language function must give its SQL name"
# Every routine is built: a row whose routine column is not = is refused.
run_case "routine not built" vq_proc.dat 's/^\(31\tbyteaout\t.*\t\)=$/\1-/' \
  "vq_proc.dat:$(line vq_proc.dat '$1 == "31"'): the routine column is = (the routine is built into the server or its library), not '-'"
# A function of language c names the plug-in library that holds its
# routine, and only such a function does; a conversion names a function.
run_case "c function without its library" vq_proc.dat 's/^\(6200\tlocal_to_utf8\t.*\)\tc,library=vq_conversions$/\1\tc/' \
  "vq_proc.dat:$(line vq_proc.dat '$1 == "6200"'): a function of language c names its library"
run_case "library of an internal function" vq_proc.dat 's/^\(6200\tlocal_to_utf8\t.*\)\tc,library=vq_conversions$/\1\tlibrary=vq_conversions/' \
  "and only such a function does"
run_case "conversion of no function" vq_conversion.dat 's/^\(6222\tlatin1_to_utf8\t.*\)\t6200\tt$/\1\t6299\tt/' \
  "vq_conversion.dat:$(line vq_conversion.dat '$1 == "6222"'): conproc names no function '6299'"
# Output columns and defaults must fit the row's arguments and result.
run_case "two output columns of a plain result" vq_proc.dat 's/^\(3958\tjson_each\t1\ts\tset\tjson\t\)record/\1text/' \
  "a function with 2 output column(s) returns record, not text"
run_case "output column of no type" vq_proc.dat 's/^\(3958\t.*\),value:json$/\1,value:jsonx/' "unknown type 'jsonx'"
run_case "output rows without input names" vq_proc.dat 's/\tfrom_json,key:text,value:json$/\tkey:text,value:json/' \
  "0 argument names for 1 arguments"
run_case "more defaults than arguments" vq_proc.dat 's/^\(873\tlpad\t.*\)\t" "$/\1\t1,2,3,4/' "4 defaults for 3 arguments"
run_case "default that cannot be written" vq_proc.dat 's/^\(2931\txpath\t.*\)\t{}$/\1\t{a}/' \
  "default '{a}' of type _text cannot be written"
# ... and the other catalogs' unique keys always are: two collations of one
# name and encoding, two operator classes of one name.
run_case "two collations of one name" vq_collation.dat 's/^951\tPOSIX\t/951\tC\t/' \
  "vq_index.dat:$(line vq_index.dat '$1 == "3164"'): rows 950 and 951 of vq_collation have the same key (C, -1, 11) of unique index vq_collation_collname_collencoding_collnamespace_index"
run_case "two classes of one name and method" vq_opclass.dat 's/^7001\tbtree\tint8_ops\t/7001\tbtree\tint2_ops\t/' \
  "vq_opclass.dat:$(line vq_opclass.dat '$1 == "7001"'): operator class int2_ops defined twice"

# Bootstrap mode takes at most 40 columns: vq_statistic's 26 and 15 more.
more=$'/^vq_statistic\t26\t/a\\'
for n in $(seq 27 41); do
  more+=$'\n'"vq_statistic"$'\t'"$n"$'\t'"extra$n"$'\tint4\t23\t4\tt\ti\tp\tf\t0\t0'
  [ "$n" -lt 41 ] && more+='\'
done
stat26=$(line vq_catalog_columns.dat '$1 == "vq_statistic" && $2 == "26"')
run_case "catalog of 41 columns" vq_catalog_columns.dat "$more" \
  "vq_catalog_columns.dat:$((stat26 + 15)): vq_statistic has more than 40 columns; bootstrap mode takes at most 40"

# Every line reaches the catalog or is a comment: a row of an operator named
# # without its backslash reads as a comment and is refused, and so is a
# data file that no reader takes.
xor=$(line vq_operator.dat '$9 == "5800"')
run_case "row written as a comment" vq_operator.dat 's/^\\#\tb\tint4\tint4\tint4\t1900\t/#\tb\tint4\tint4\tint4\t1900\t/' \
  "vq_operator.dat:$xor: a comment that reads as a row"
break_copy "$data" "$work/data" vq_operator.dat ""
printf '%s\n' '# vq_extra.dat' '1\tx\t2' >"$work/data/vq_extra.dat"
rm -rf "$work/out"
out=$(python3 "$gen" "$work/data" "$work/out/include" "$work/out/src" "$work/out/share" 2>&1)
expect_outcome "data file no reader takes" $? "$out" "vq_extra.dat: no reader takes the rows of this file"

# The script checker catches what bootstrap mode would refuse.
check_broken() {
  sed "$2" "$script" >"$work/broken.script"
  out=$(python3 "$checker" "$work/broken.script" 2>&1)
  expect_outcome "$1" $? "$out" "$3"
}
# (the cases above replaced the script: write it again)
run_case "unchanged data" vq_proc.dat "" ""
first=$(grep -n '^insert OID = 16 ' "$script" | cut -d: -f1)
check_broken "row missing a value" "${first}s/ _null_ )\$/ )/" \
  "line $first: incorrect number of columns in row (expected 30, got 29)"
check_broken "empty value between commas" "${first}s/^insert OID = 16 ( bool /insert OID = 16 ( bool , , /" \
  "syntax error at line $first"
check_broken "index on no column" 's/^\(declare unique index vq_class_oid_index 2662 on vq_class using btree\)(oid oid_ops)/\1(oidx oid_ops)/' \
  "index 2662 names no column oidx of vq_class"
check_broken "catalog created outside the shared tablespace" 's/^create vq_database 1262 shared_relation /create vq_database 1262 /' \
  "vq_database (1262) is shared only if it is a shared relation"
check_broken "column of a type without a row" '/^insert OID = 1184 /d' \
  "column rolvaliduntil of vq_authid has type timestamptz, which has no row yet"

finish "catalog data checks passed"
