#!/usr/bin/env bash
# statements_across_builds.sh BUILD_DIR...
#
# The instructions per statement of the stand-alone backend of several
# builds, measured in one run: the statements of bench_statements (SELECT 1,
# the expression statement, a catalog row by OID, a printed VALUES row, a
# printed series row) and the point selects of bench_point_select (SELECT *
# FROM t WHERE id = 42 on t (id int PRIMARY KEY, name text, amount int) of
# 100,000 rows, and EXECUTE of it prepared with a parameter), each N times (N=200 by default, as bench_statements
# counts under callgrind) against N empty lines, under callgrind.  Each
# build runs on a copy of its own test cluster (BUILD_DIR/test-cluster:
# `ctest -R '^cluster_template1$'` or tests/cli/lib/make_test_cluster.sh
# makes it), so an older build can be the anchor of a newer one.  As root,
# the server runs as VQ_TEST_USER.  Counts are stable on a busy machine;
# the first statement's cache misses are spread over the N statements, so
# compare figures of the same N only.
set -euo pipefail

N=${N:-200}
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR..." >&2; exit 2; }
command -v valgrind >/dev/null || { echo "$0: valgrind is needed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vq_statements.XXXXXX")
trap 'rm -rf "$work"' EXIT
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  [ -n "${VQ_TEST_USER:-}" ] || { echo "$0: run as root without VQ_TEST_USER" >&2; exit 2; }
  as_user=(runuser -u "$VQ_TEST_USER" --)
  chown "$VQ_TEST_USER" "$work"
fi

repeat() { # text count
  local i
  for ((i = 0; i < $2; i++)); do printf '%s\n' "$1"; done
}
repeat "SELECT 1;" "$N" >"$work/select1.sql"
repeat "SELECT 2+3*4, 'a'||'b', 1.5::numeric*3;" "$N" >"$work/expr.sql"
repeat "SELECT relname FROM vq_class WHERE oid = 1259;" "$N" >"$work/catalog.sql"
repeat "VALUES (1);" "$N" >"$work/values.sql"
repeat "" "$N" >"$work/empty.sql"
repeat "SELECT * FROM t WHERE id = 42;" "$N" >"$work/point.sql"
prepare="PREPARE p AS SELECT * FROM t WHERE id = \$1;"
{ echo "$prepare"; repeat "EXECUTE p(42);" "$N"; } >"$work/execute.sql"
{ echo "$prepare"; repeat "" "$N"; } >"$work/prepared.sql"
cat >"$work/table.sql" <<'SQL'
CREATE TABLE t (id int PRIMARY KEY, name text, amount int);
INSERT INTO t SELECT g, 'name ' || g, g % 1000 FROM generate_series(1, 100000) g;
ANALYZE t;
SQL
echo "SELECT generate_series(1, 100001);" >"$work/series.sql"
echo "SELECT generate_series(1, 1);" >"$work/series1.sql"

# The instructions of BUILD's stand-alone backend reading FILE.
count() {
  rm -f "$work/out.cg"
  "${as_user[@]}" valgrind --tool=callgrind --callgrind-out-file="$work/out.cg" \
    "$1/bin/vortaq" --single -D "$work/data" template1 <"$2" >/dev/null 2>"$work/err" ||
    { echo "$0: $1 failed on $2:" >&2; cat "$work/err" >&2; exit 1; }
  awk '/^(summary|totals):/ {print $2; exit}' "$work/out.cg"
}

printf '%-40s %9s %9s %9s %9s %9s %9s %9s\n' build "SELECT 1" expr catalog VALUES series point execute
for build in "$@"; do
  [ -d "$build/test-cluster" ] || { echo "$0: no test cluster in $build" >&2; exit 1; }
  rm -rf "$work/data"
  cp -a "$build/test-cluster" "$work/data"
  [ ${#as_user[@]} -eq 0 ] || chown -R "$VQ_TEST_USER" "$work/data"
  chmod 700 "$work/data"
  "${as_user[@]}" "$build/bin/vortaq" --single -D "$work/data" template1 <"$work/table.sql" >/dev/null 2>"$work/err" ||
    { echo "$0: $build could not make the table:" >&2; cat "$work/err" >&2; exit 1; }
  empty=$(count "$build" "$work/empty.sql")
  line=$(printf '%-40s' "$build")
  for case in select1 expr catalog values; do
    total=$(count "$build" "$work/$case.sql")
    line+=$(printf ' %9d' $(((total - empty) / N)))
  done
  rows=$(count "$build" "$work/series.sql")
  one=$(count "$build" "$work/series1.sql")
  line+=$(printf ' %9d' $(((rows - one) / 100000)))
  point=$(count "$build" "$work/point.sql")
  line+=$(printf ' %9d' $(((point - empty) / N)))
  executed=$(count "$build" "$work/execute.sql")
  prepared=$(count "$build" "$work/prepared.sql")
  line+=$(printf ' %9d' $(((executed - prepared) / N)))
  echo "$line"
done
