#!/usr/bin/env bash
# Runs every SQL script of tests/sql/ through `vortaq --single` on a copy of
# the test cluster (template1) and compares what it writes with the
# expected output: tests/sql/NAME.sql against tests/sql/expected/NAME.out
# (standard output: the rows of each statement) and, when it exists,
# tests/sql/expected/NAME.err (standard error: the errors raised, in
# order, each with its DETAIL and HINT lines).  A script that checks
# SQLSTATEs starts with SET log_error_verbosity = verbose.  Each line of a
# script is one statement; a failing statement ends only itself.
#
#   tests/cli/sql_scripts.sh BUILD_DIR [NAME...]
#
# Exits non-zero on any mismatch.
set -u

build=$(cd "${1:?usage: sql_scripts.sh BUILD_DIR [NAME...]}" && pwd) || exit 1
shift
here=$(cd "$(dirname "$0")" && pwd)
sql="$here/../sql"
# shellcheck source=lib/single_user.sh
. "$here/lib/single_user.sh"

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in "$sql"/*.sql; do names+=("$(basename "$f" .sql)"); done
fi

for name in "${names[@]}"; do
  cp "$sql/$name.sql" "$work/in"
  single -D "$cluster" template1
  [ "$status" -eq 0 ] || fail "$name: status $status, expected 0"
  cmp -s "$work/out" "$sql/expected/$name.out" || {
    fail "$name: output differs from expected/$name.out"
    diff "$sql/expected/$name.out" "$work/out" | head -20 >&2
  }
  # Only the report lines are compared (with their DETAIL and HINT lines):
  # the log line prefix is configuration.
  want_err=/dev/null
  [ -f "$sql/expected/$name.err" ] && want_err="$sql/expected/$name.err"
  grep -o '\(ERROR\|FATAL\|WARNING\|NOTICE\|DETAIL\|HINT\):.*' "$work/err" >"$work/err.lines"
  cmp -s "$work/err.lines" "$want_err" || {
    fail "$name: errors differ from expected/$name.err"
    diff "$want_err" "$work/err.lines" | head -20 >&2
  }
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "sql scripts: ${#names[@]} passed"
