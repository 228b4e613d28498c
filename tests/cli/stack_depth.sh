#!/usr/bin/env bash
# Statements nested deeper than the stack allows are refused with "stack
# depth limit exceeded" and the session goes on: `vortaq --single` runs
# with a 1 MB stack (max_stack_depth then defaults to half of it), and each
# case nests one construct thousands of levels deep: brackets of an ARRAY
# constructor (analysis), GREATEST calls (evaluation), casts (the output
# column's name), CASE defaults, a chain of JOINs (the FROM clause), and a
# pattern of alternatives whose tree is freed.
#
#   tests/cli/stack_depth.sh BUILD_DIR
set -u

build=$(cd "${1:?usage: stack_depth.sh BUILD_DIR}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/single_user.sh
. "$here/lib/single_user.sh"

# The first five statements are refused, the pattern (which the engine
# walks by loops) gives its result, and the session reaches the last one.
python3 - >"$work/in" <<'PY'
deep = 9990
cases = [
    "SELECT ARRAY" + "[" * deep + "1" + "]" * deep + ";",
    "SELECT " + "GREATEST(" * 1000 + "1" + ", 2)" * 1000 + ";",
    "SELECT 1" + "::int4" * 60000 + ";",
    "SELECT " + "CASE WHEN false THEN 1 ELSE " * 2000 + "1" + " END" * 2000 + ";",
    "SELECT 1 FROM (VALUES (1)) a0 " + " ".join("CROSS JOIN (VALUES (1)) a%d" % i for i in range(1, 9000)) + ";",
    "SELECT 'x' ~ '" + "|".join(["a"] * 20000) + "' AS alternatives;",
    "SELECT 'the session goes on' AS still_running;",
]
print("\n".join(cases))
PY

(ulimit -s 1024 && single -D "$cluster" template1 && exit "$status")
status=$?
[ "$status" -eq 0 ] || fail "status $status, expected 0: $(grep -m3 -v '^STATEMENT' "$work/err" | cut -c1-200)"
errors=$(grep '^ERROR' "$work/err" | cut -c1-120)
[ "$errors" = "$(printf 'ERROR:  stack depth limit exceeded\n%.0s' 1 2 3 4 5)" ] ||
  fail "expected five statements refused for depth, got: $errors"
grep -q 'alternatives = "f"' "$work/out" || fail "the pattern of alternatives gave no result"
grep -q 'still_running = "the session goes on"' "$work/out" || fail "the session did not reach its last statement"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "stack depth: deep statements refused, the session went on"
