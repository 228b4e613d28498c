#!/usr/bin/env bash
# Calls every built-in function of the function catalog through SQL in one
# single-user session over a copy of the test cluster: each with a typed
# NULL for every argument, then with edge values of each argument's
# declared type (tests/cli/lib/builtin_calls.py writes the calls from what
# the session itself reads in vq_proc and vq_type).  Every call must end in
# a result or an ERROR: the session reaches the end of its input, exits 0,
# and writes no FATAL, PANIC or sanitizer report.  In the sanitizer build
# this is what finds a routine that reads an argument as the wrong kind of
# value.
#
#   tests/cli/builtin_calls.sh BUILD_DIR
set -u

build=$(cd "${1:?usage: builtin_calls.sh BUILD_DIR}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib/single_user.sh
. "$here/lib/single_user.sh"

printf '%s\n' 'SELECT oid, proname, proargtypes, proretset FROM vq_proc;' \
  'SELECT oid, typname FROM vq_type;' >"$work/in"
single -D "$cluster" template1
[ "$status" -eq 0 ] || { fail "reading the catalog: status $status: $(head -3 "$work/err")"; exit 1; }
python3 "$here/lib/builtin_calls.py" <"$work/out" >"$work/calls" || { fail "writing the calls"; exit 1; }
functions=$(grep -o '^SELECT vq_catalog\."[^"]*"' "$work/calls" | sort -u | wc -l)
calls=$(wc -l <"$work/calls")
# The catalog holds well over a thousand built-in functions: far fewer means
# the walk missed them, and the check would prove nothing.
[ "$functions" -gt 1000 ] || { fail "only $functions functions called"; exit 1; }

cp "$work/calls" "$work/in"
single -D "$cluster" template1
answered=$(grep -o 'backend> ' "$work/out" | wc -l)
if [ "$status" -ne 0 ] || [ "$answered" -le "$calls" ]; then
  # The prompt before the statement that ended the session is the last one written.
  fail "the session ended with status $status at call $answered of $calls:" \
    "$(sed -n "${answered}p" "$work/calls")"
fi
reports=$(grep -E '^(FATAL|PANIC):|runtime error|Sanitizer' "$work/err" | head -5)
[ -z "$reports" ] || fail "reports beyond ERROR: $reports"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "builtin calls: $calls calls of $functions functions, each a result or an error"
