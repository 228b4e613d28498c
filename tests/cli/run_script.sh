#!/usr/bin/env bash
# scripts/run.sh as a new user meets it: on a cluster of its own (made here
# in UTF8, on a port of its own, so that nothing else is touched), its
# terminal takes the statements of a first session from standard input:
# a LATIN1 client round-trips a non-ASCII character through the conversion
# module, CREATE EXTENSION vqstattuple works, and DO of PL/vqSQL prints its
# notice for a role that is not a superuser.  Before that, with the port
# held by the server of another cluster of the same account, run.sh must
# stop with the server's FATAL, name the port, exit non-zero and open no
# terminal there.  With the port held by a program that accepts and never
# answers, run.sh must end (not wait for ever) and say the port is in use.
# The user's VQHOST, VQHOSTADDR and VQPORT must not keep it from its own
# server, nor VQSSLMODE=require or a bad VQOPTIONS make it hang (the
# terminal fails with its own message).  A second run.sh on a cluster whose
# server runs under the first one's terminal must say that it runs and how
# to reach it, and leave the first alone.  run.sh runs BUILD_DIR
# (VQ_BUILD_DIR), which builds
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

# The port held by a program that accepts connections and never answers:
# run.sh must not wait for ever, and must say the port is in use.
python3 - "$port" >"$work/silent.out" 2>&1 <<'PY' &
import socket, sys, time
port = int(sys.argv[1])
socks, held = [], []
for family, addr in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
    try:
        s = socket.socket(family)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind((addr, port))
        s.listen(16)
        s.setblocking(False)
        socks.append(s)
    except OSError:
        pass
print("listening", flush=True)
while True:
    for s in socks:
        try:
            held.append(s.accept()[0])
        except BlockingIOError:
            pass
    time.sleep(0.05)
PY
silent=$!
for _ in $(seq 1 100); do grep -q listening "$work/silent.out" && break; sleep 0.1; done
status=0
timeout "$(scaled 300)" "$top/scripts/run.sh" "$data" </dev/null >"$work/silent_run.out" 2>"$work/silent_run.err" || status=$?
kill "$silent"
wait "$silent" 2>/dev/null
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] ||
  fail "run.sh on a port held by a silent listener exited with status $status: $(tail -5 "$work/silent_run.err")"
grep -q "port $port of localhost is in use by another program\|gets no answer" "$work/silent_run.err" ||
  fail "run.sh on a port held by a silent listener did not say so: $(tail -3 "$work/silent_run.err")"
[ -e "$data/vqmaster.pid" ] && fail "run.sh left its server running beside a silent listener"

# The user's connection settings do not reach run.sh's own check that the
# server answers, nor choose the terminal's server: VQHOST and VQHOSTADDR
# name an address nobody answers on; VQSSLMODE=require and a bad VQOPTIONS
# make the terminal itself fail, with its own message, and run.sh ends.
printf '%s\n' "SELECT 'the terminal ran' AS marker;" >"$work/marker.sql"
status=0
VQHOST=192.0.2.1 VQHOSTADDR=192.0.2.1 VQPORT=1 timeout "$(scaled 300)" "$top/scripts/run.sh" "$data" \
  <"$work/marker.sql" >"$work/env_run.out" 2>"$work/env_run.err" || status=$?
[ "$status" -eq 0 ] && grep -q "the terminal ran" "$work/env_run.out" ||
  fail "run.sh with VQHOST, VQHOSTADDR and VQPORT set: status $status: $(tail -5 "$work/env_run.err")"
for setting in VQSSLMODE=require "VQOPTIONS=-c no_such_setting_here=1"; do
  status=0
  env "$setting" timeout "$(scaled 300)" "$top/scripts/run.sh" "$data" \
    <"$work/marker.sql" >"$work/env_run.out" 2>"$work/env_run.err" || status=$?
  [ "$status" -ne 0 ] && [ "$status" -ne 124 ] ||
    fail "run.sh with $setting exited with status $status: $(tail -5 "$work/env_run.err")"
  grep -q "run.sh: stopping the server (fast)" "$work/env_run.err" ||
    fail "run.sh with $setting did not get to the terminal: $(tail -5 "$work/env_run.err")"
  [ -e "$data/vqmaster.pid" ] && fail "run.sh with $setting left its server running"
done

# A second run.sh on the same cluster: its server runs already, under the
# first one's terminal; the second says so and how to reach it, and leaves
# the first alone.
mkfifo "$work/first.in"
timeout "$(scaled 300)" "$top/scripts/run.sh" "$data" <"$work/first.in" >"$work/first.out" 2>"$work/first.err" &
first=$!
exec 7>"$work/first.in"
up=
for _ in $(seq 1 "$(scaled 600)"); do
  up=$("${as_user[@]}" "$build/bin/vqterm" -X -q -A -t -p "$port" -d vortaq -c "SELECT 1" 2>/dev/null) && [ "$up" = 1 ] && break
  sleep 0.2
done
[ "$up" = 1 ] || fail "the first run.sh's server did not answer: $(tail -5 "$work/first.err")"
status=0
timeout "$(scaled 300)" "$top/scripts/run.sh" "$data" </dev/null >"$work/second.out" 2>"$work/second.err" || status=$?
[ "$status" -eq 1 ] || fail "a second run.sh on the cluster exited with status $status: $(tail -5 "$work/second.err")"
grep -q "the server of $data already runs (process [0-9]*, port $port of localhost)" "$work/second.err" &&
  grep -q "Reach it with: .*vqterm -p $port -d vortaq" "$work/second.err" ||
  fail "a second run.sh did not say that its server runs and how to reach it: $(tail -3 "$work/second.err")"
grep -q "port = N" "$work/second.err" && fail "a second run.sh was told to change the port"
up=$("${as_user[@]}" "$build/bin/vqterm" -X -q -A -t -p "$port" -d vortaq -c "SELECT 1" 2>&1)
[ "$up" = 1 ] || fail "the first run.sh's server stopped answering after the second run.sh: $up"
echo "SELECT 'the first terminal ran' AS marker;" >&7
exec 7>&-
status=0
wait "$first" || status=$?
[ "$status" -eq 0 ] && grep -q "the first terminal ran" "$work/first.out" ||
  fail "the first run.sh ended with status $status: $(tail -5 "$work/first.err")"
[ -e "$data/vqmaster.pid" ] && fail "the first run.sh left its server running"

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
