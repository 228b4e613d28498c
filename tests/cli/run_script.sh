#!/usr/bin/env bash
# scripts/run.sh as a new user meets it: on a cluster of its own (made here
# in UTF8, on a port of its own, so that nothing else is touched), its
# terminal takes the statements of a first session from standard input:
# a LATIN1 client round-trips a non-ASCII character through the conversion
# module, CREATE EXTENSION vqstattuple works, and DO of PL/vqSQL prints its
# notice for a role that is not a superuser.  The script builds nothing new
# (the tests run after the build) and stops the server when the terminal
# ends.
#
#   tests/cli/run_script.sh BUILD_DIR
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: run_script.sh BUILD_DIR}" && pwd) || exit 1
# run.sh runs the build tree <top>/build; another build's tests skip it.
if [ "$build" != "$top/build" ]; then
  echo "note: run.sh runs $top/build, not $build; skipped"
  exit 0
fi
. "$top/tests/cli/lib/time_scale.sh"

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
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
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
