#!/usr/bin/env bash
# Runs the SQL scripts of tests/sql/ through the real client: vq_regress
# --use-existing runs each script with the terminal (`vqterm -X -a -q -d
# template1`, over loopback TCP) and compares what the terminal writes
# (every input line echoed, the rows, errors as "ERROR:  ..." lines) with
# tests/sql/expected/NAME.out.  The order and the parallel groups are
# those of tests/sql/schedule.  Each script runs on its own copy of a
# cluster made here with vq_mkcluster: the driver's launcher
# (lib/own_cluster.sh) copies it, starts a server on the copy with
# `vq_ctl start -w` on a free port, runs the terminal and stops the server
# with `vq_ctl stop -m fast` (docs/sql_tests.md).
#
#   tests/cli/sql_scripts.sh BUILD_DIR [--scripts DIR] [--part K/N] [NAME...]
#
# With names, only those scripts run (as one parallel group), which is the
# quick way to try one script by hand; the outputs stay in the printed
# directory.  --scripts takes the scripts (and expected/) from DIR instead
# of tests/sql (scripts/convert_sql_expected.py uses it).  Without names the whole schedule runs, and then a copy of the
# scripts with one expected line changed must fail with that line in
# regression.diffs.  --part K/N runs only the K-th of N consecutive slices
# of the schedule's lines (the suite runs the schedule as two tests, so
# that each stays well inside its time limit); the check of a changed
# expected line runs with the first part.  Run as root, everything runs
# as VQ_TEST_USER.
# Exits non-zero on any failure.
set -u

build=$(cd "${1:?usage: sql_scripts.sh BUILD_DIR [--scripts DIR] [NAME...]}" && pwd) || exit 1
shift
here=$(cd "$(dirname "$0")" && pwd)
sql=$(cd "$here/../sql" && pwd)
if [ "${1:-}" = --scripts ]; then
  sql=$(cd "${2:?--scripts needs a directory}" && pwd) || exit 1
  shift 2
fi
part=1 parts=1
if [ "${1:-}" = --part ]; then
  [[ "${2:-}" =~ ^([1-9][0-9]*)/([1-9][0-9]*)$ ]] && [ "${BASH_REMATCH[1]}" -le "${BASH_REMATCH[2]}" ] ||
    { echo "usage: --part K/N with 1 <= K <= N" >&2; exit 2; }
  part=${BASH_REMATCH[1]} parts=${BASH_REMATCH[2]}
  shift 2
fi
# The servers run from the tests' own installation, which holds the fixture
# extensions (tests/extension).
bin="$build/tests/runtime/bin"
failures=0
as_user=()

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if [ "$(id -u)" -eq 0 ]; then
  [ -n "${VQ_TEST_USER:-}" ] || { echo "FAIL: run as root without VQ_TEST_USER" >&2; exit 1; }
  as_user=(runuser -u "$VQ_TEST_USER" --)
fi

work=$(mktemp -d)
chmod 755 "$work"
if [ ${#as_user[@]} -gt 0 ]; then chown "$VQ_TEST_USER" "$work" || exit 1; fi
keep=no
trap '[ "$keep" = yes ] || rm -rf "$work"' EXIT

# Expected files still in the single-user form (rows as "backend>"
# transcripts, errors in a NAME.err beside them) are converted first.
for f in "$sql"/expected/*.out "$sql"/expected/*.err; do
  [ -e "$f" ] || continue
  case $f in
    *.out) head -n 3 "$f" | grep -q '^Vortaq stand-alone backend' || continue ;;
    *.err) [ -e "${f%.err}.out" ] && head -n 3 "${f%.err}.out" | grep -q '^Vortaq stand-alone backend' && continue ;;
  esac
  fail "$(basename "$f"): expected output in the single-user form; convert it with scripts/convert_sql_expected.py $(basename "${f%.*}")"
done
[ "$failures" -eq 0 ] || exit 1

template="$work/template"
"${as_user[@]}" mkdir -m 700 "$template" || exit 1
"${as_user[@]}" env -u VQDATA "$bin/vq_mkcluster" -D "$template" --no-locale -U vqsuper --nosync \
  >"$work/vq_mkcluster.log" 2>&1 </dev/null || {
  cat "$work/vq_mkcluster.log" >&2
  echo "FAIL: vq_mkcluster could not make the cluster" >&2
  exit 1
}

q() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# run_scripts INPUTDIR OUTPUTDIR SCHEDULE: vq_regress over the scripts of
# INPUTDIR (NAME.sql beside expected/NAME.out), its output in OUTPUTDIR;
# sets $status and $said (what the driver printed).
run_scripts() {
  local inputdir=$1 outputdir=$2 schedule=$3
  "${as_user[@]}" mkdir -p "$outputdir/sql" "$outputdir/clusters"
  # The driver reads a script from the output directory's sql/ first.
  "${as_user[@]}" cp "$inputdir"/*.sql "$outputdir/sql/"
  said=$(cd "$outputdir" && "${as_user[@]}" env -u VQDATA -u VQPORT -u VQDATABASE \
    "$bin/vq_regress" --use-existing --dbname=template1 --schedule="$schedule" \
    --inputdir="$inputdir" --outputdir="$outputdir" --vqtermdir="$bin" \
    --host=127.0.0.1 --user=vqsuper \
    --launcher="$(q "$here/lib/own_cluster.sh") $(q "$template") $(q "$outputdir/clusters") $(q "$bin")" \
    2>&1 </dev/null)
  status=$?
}

names=("$@")
if [ ${#names[@]} -gt 0 ]; then
  schedule="$work/schedule"
  echo "test: ${names[*]}" >"$schedule"
  chmod 644 "$schedule"
else
  schedule="$sql/schedule"
  # Every script is in the schedule, and nothing else is.
  listed=$(sed -n 's/^test: *//p' "$schedule" | tr -s ' \t' '\n\n' | sort)
  present=$(for f in "$sql"/*.sql; do basename "$f" .sql; done | sort)
  [ "$listed" = "$present" ] || fail "tests/sql/schedule does not list exactly the scripts of tests/sql: $(diff <(echo "$listed") <(echo "$present") | grep '^[<>]' | tr '\n' ' ')"
  if [ "$parts" -gt 1 ]; then
    # Line i (from 0) of T belongs to part floor(i * N / T) + 1.
    awk -v part="$part" -v parts="$parts" '/^test:/ { line[n++] = $0 }
      END { for (i = 0; i < n; i++) if (int(i * parts / n) + 1 == part) print line[i] }' \
      "$sql/schedule" >"$work/schedule"
    chmod 644 "$work/schedule"
    schedule="$work/schedule"
  fi
fi

started=$SECONDS
run_scripts "$sql" "$work/run" "$schedule"
run_status=$status
echo "$said"
echo "sql scripts: the run took $((SECONDS - started)) s"
if [ "$status" -ne 0 ]; then
  fail "vq_regress exited with status $status"
  [ -f "$work/run/regression.diffs" ] && cat "$work/run/regression.diffs" >&2
  for f in "$work/run/clusters/log/"*.ctl; do
    [ -s "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
fi

if [ ${#names[@]} -gt 0 ]; then
  keep=yes
  echo "outputs kept in $work/run (results/, regression.diffs, clusters/log/)"
elif [ "$run_status" -eq 0 ] && [ "$part" -eq 1 ]; then
  # A wrong expected line fails the run and shows in regression.diffs.
  broken="$work/broken"
  mkdir -p "$broken/expected"
  cp "$sql/select.sql" "$broken/"
  sed 's/^ the session goes on after an error$/ the session went on after an error/' \
    "$sql/expected/select.out" >"$broken/expected/select.out"
  if cmp -s "$sql/expected/select.out" "$broken/expected/select.out"; then
    fail "the line to break is not in expected/select.out"
  else
    chmod -R a+rX "$broken"
    echo "test: select" >"$broken/schedule"
    run_scripts "$broken" "$work/broken-run" "$broken/schedule"
    [ "$status" -eq 1 ] || fail "a wrong expected line: vq_regress exited with $status, expected 1"
    grep -q "^!  the session went on after an error" "$work/broken-run/regression.diffs" 2>/dev/null ||
      fail "a wrong expected line is not shown in regression.diffs"
    grep -q 'FAILED' <<<"$said" || fail "a wrong expected line: no FAILED verdict: $said"
  fi
fi

if [ ${#names[@]} -eq 0 ] && [ "$run_status" -eq 0 ]; then
  # Expected files in the single-user form stop the run and name the
  # converter; the converter turns them into the terminal's form, but not
  # when a result differs from the single-user one.
  fixture="$here/fixtures/sql_convert"
  old="$work/old-form"
  mkdir -p "$old/expected"
  cp "$fixture/convert_me.sql" "$old/"
  cp "$fixture/convert_me.sql" "$old/doctored.sql"
  cp "$fixture/expected/convert_me.out" "$fixture/expected/convert_me.err" "$old/expected/"
  sed 's/"1 day 02:00:00"/"1 day 03:00:00"/' "$fixture/expected/convert_me.out" >"$old/expected/doctored.out"
  cp "$fixture/expected/convert_me.err" "$old/expected/doctored.err"
  chmod -R a+rX "$old"
  said=$(bash "$0" "$build" --scripts "$old" convert_me 2>&1)
  [ $? -eq 1 ] && grep -q "convert it with scripts/convert_sql_expected.py convert_me" <<<"$said" ||
    fail "a single-user expected file did not stop the run: $said"
  said=$(python3 "$here/../../scripts/convert_sql_expected.py" --build "$build" --scripts "$old" \
    convert_me doctored 2>&1)
  converted=$?
  [ "$converted" -eq 1 ] || fail "the converter exited with $converted, expected 1: $said"
  grep -q "^convert_me: converted" <<<"$said" && [ ! -e "$old/expected/convert_me.err" ] &&
    grep -qx "ERROR:  division by zero" "$old/expected/convert_me.out" &&
    grep -qx "   1 |         | x" "$old/expected/convert_me.out" &&
    grep -qx " 02-03-2001 | @ 1 day 2 hours" "$old/expected/convert_me.out" ||
    fail "the converter did not write the terminal's form: $said"
  grep -q "^doctored: NOT converted" <<<"$said" && grep -q '"1 day 03:00:00"' "$old/expected/doctored.out" &&
    [ -e "$old/expected/doctored.err" ] || fail "the converter took a changed result: $said"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "sql scripts: all passed"
