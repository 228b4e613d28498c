#!/usr/bin/env bash
# The catalog generator refuses inconsistent catalog data: each case copies
# the data files, breaks one reference and expects the generator to fail
# with a message naming the problem; the unbroken copy must pass.
#
#   tests/cli/catalog_data.sh BUILD_DIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
gen="$top/src/backend/catalog/gen_catalog.py"
data="$top/src/include/catalog/data"
. "$here/lib/cases.sh"

# run_case NAME FILE SED-EXPRESSION EXPECTED-TEXT
run_case() {
  break_copy "$data" "$work/data" "$2" "$3"
  rm -rf "$work/out"
  out=$(python3 "$gen" "$work/data" "$work/out/include" "$work/out/src" 2>&1)
  expect_outcome "$1" $? "$out" "$4"
}

run_case "unchanged data" vq_proc.dat "" ""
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
run_case "modifier input function of no row" vq_type.dat 's/\t2913$/\t9913/' "typmodin names no function"
run_case "type name twice" vq_type.dat 's/^17\tbytea\t/17\tbool\t/' "repeated type name"
run_case "identifiers out of order" vq_type.dat 's/^17\tbytea\t/15\tbytea\t/' "ascending"

finish "catalog data checks passed"
