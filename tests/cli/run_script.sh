#!/usr/bin/env bash
# scripts/run.sh as a new user meets it: on a cluster of its own (made here
# in UTF8, on a port of its own, so that nothing else is touched), its
# terminal takes the statements of a first session from standard input:
# a LATIN1 client round-trips a non-ASCII character through the conversion
# module, CREATE EXTENSION vqstattuple works, and DO of PL/vqSQL prints its
# notice for a role that is not a superuser.  Before that, with the port
# held by the server of another cluster of the same account, run.sh must
# stop with the server's FATAL, name the port, exit non-zero and open no
# terminal there.  run.sh runs BUILD_DIR (VQ_BUILD_DIR), which builds
# nothing new (the tests run after the build), and stops the server when
# the terminal ends.
#
#   tests/cli/run_script.sh BUILD_DIR
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: run_script.sh BUILD_DIR}" && pwd) || exit 1
. "$top/tests/cli/lib/time_scale.sh"
export VQ_BUILD_DIR="$build"

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  [ -n "${VQ_TEST_USER:-}" ] || { echo "FAIL: run as root without VQ_TEST_USER" >&2; exit 1; }
  as_user=(runuser -u "$VQ_TEST_USER" --)
  chown "$VQ_TEST_USER" "$work"
fi
data="$work/data"
"${as_user[@]}" "$build/bin/vq_mkcluster" -D "$data" -E UTF8 --no-locale --nosync >"$work/mk.log" 2>&1 ||
  { echo "FAIL: vq_mkcluster: $(tail -3 "$work/mk.log")" >&2; exit 1; }
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "port = $port" | "${as_user[@]}" tee -a "$data/vortaq.conf" >/dev/null
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The port taken by another cluster: a copy of this one (same port, same
# account, a database "vortaq") runs on it while run.sh starts the other.
other="$work/other"
cp -a "$data" "$other"
"${as_user[@]}" "$build/bin/vq_ctl" start -w -t "$(scaled 60)" -D "$other" -l "$work/other.log" >"$work/ctl.out" 2>&1 ||
  { echo "FAIL: the other cluster did not start: $(cat "$work/ctl.out"; tail -5 "$work/other.log")" >&2; exit 1; }
printf '%s\n' "CREATE TABLE run_sh_was_here (a int);" "SELECT 'the terminal ran' AS marker;" >"$work/taken.sql"
status=0
timeout "$(scaled 300)" "$top/scripts/run.sh" "$data" <"$work/taken.sql" >"$work/taken.out" 2>"$work/taken.err" || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] ||
  fail "run.sh on a taken port exited with status $status: $(tail -5 "$work/taken.err")"
grep -q "FATAL" "$work/taken.err" || fail "run.sh on a taken port did not show the server's FATAL: $(tail -5 "$work/taken.err")"
grep -q "port $port of localhost is taken by the server of another cluster" "$work/taken.err" &&
  grep -q "port = N" "$work/taken.err" ||
  fail "run.sh did not name the taken port and how to choose another: $(tail -3 "$work/taken.err")"
grep -q "the terminal ran" "$work/taken.out" && fail "run.sh opened the terminal on the other cluster"
taken=$("${as_user[@]}" "$build/bin/vqterm" -X -q -A -t -p "$port" -d vortaq \
  -c "SELECT count(*) FROM vq_class WHERE relname = 'run_sh_was_here'" 2>&1)
[ "$taken" = "0" ] || fail "the other cluster was changed or did not answer: $taken"
"${as_user[@]}" "$build/bin/vq_ctl" stop -m fast -w -D "$other" >>"$work/ctl.out" 2>&1 ||
  fail "the other cluster did not stop: $(tail -3 "$work/ctl.out")"
[ -e "$data/vqmaster.pid" ] && fail "run.sh left its server running on a taken port"

# The first session: é is the byte 0xE9 in LATIN1.
printf '%s\n' "SET client_encoding = 'LATIN1';" \
  "SELECT 'caf$(printf '\351')' AS word, length('caf$(printf '\351')') AS chars, octet_length('caf$(printf '\351')') AS bytes;" \
  "CREATE EXTENSION vqstattuple;" \
  "SELECT count(*) > 0 AS has_stattuple FROM vq_proc WHERE proname = 'vqstattuple';" \
  "CREATE ROLE newcomer;" \
  "SET ROLE newcomer;" \
  "SELECT current_user, rolsuper FROM vq_roles WHERE rolname = current_user;" \
  'DO $$ BEGIN RAISE NOTICE '"'hi'"'; END $$;' >"$work/session.sql"

status=0
timeout "$(scaled 600)" "$top/scripts/run.sh" "$data" <"$work/session.sql" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "run.sh exited with status $status: $(tail -5 "$work/err")"
printf ' caf\351 |     4 |     5\n' >"$work/want_word"
grep -qxF -f "$work/want_word" "$work/out" ||
  fail "the LATIN1 round trip: $(grep -a caf "$work/out" | od -c | head -3)"
grep -q "^ t$" "$work/out" || fail "CREATE EXTENSION vqstattuple: $(cat "$work/out" "$work/err" | grep -i -m3 "stattuple\|error")"
grep -q "^ newcomer     | f$" "$work/out" || fail "the session's role is not newcomer, a plain role: $(cat "$work/out")"
grep -qx "NOTICE:  hi" "$work/err" || fail "DO as newcomer printed no notice: $(grep -a -m3 "ERROR\|NOTICE" "$work/err")"
grep -q "ERROR" "$work/err" && fail "the session had errors: $(grep -a ERROR "$work/err")"
grep -q "run.sh: stopping the server (fast)" "$work/err" || fail "run.sh did not stop the server"
[ -e "$data/vqmaster.pid" ] && fail "the server still runs after run.sh"
[ "$failures" -eq 0 ] || exit 1
echo "run.sh: the first session ran"
