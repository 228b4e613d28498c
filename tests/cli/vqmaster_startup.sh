#!/usr/bin/env bash
# End-to-end checks of the supervisor's start: finding the configuration
# file, the version check of the data directory, and the data-directory
# lock file "vqmaster.pid" (live, stale, empty and bogus owners).
#
#   tests/cli/vqmaster_startup.sh BUILD_DIR
#
# The server refuses root: run as root, the cases run as VQ_TEST_USER (and
# are skipped without it); run as any other user, they run directly.
set -u
. "$(dirname "$0")/lib/time_scale.sh"

build=$(cd "${1:?usage: vqmaster_startup.sh BUILD_DIR}" && pwd) || exit 1
bin="$build/bin/vortaq"
[ -x "$bin" ] || { echo "FAIL: no executable $bin" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
owner_pid=
trap '[ -n "$owner_pid" ] && kill "$owner_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if [ -z "${VQ_TEST_USER:-}" ]; then
    echo "note: VQ_TEST_USER not set; supervisor start-up cases skipped" >&2
    exit 0
  fi
  as_user=(runuser -u "$VQ_TEST_USER" --)
fi
# An installation of our own: the program in bin/ finds its share directory
# (the time-zone abbreviation sets) in ../share/vortaq.
mkdir -p "$work/bin" "$work/share" "$work/lib/vortaq"
cp "$bin" "$work/bin/vortaq"
cp -R "$build/share/vortaq" "$work/share/vortaq"
chmod -R a+rX "$work/bin" "$work/share" "$work/lib"
runbin="$work/bin/vortaq"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# as ARGS...: runs a command as the user the server runs as.
as() { "${as_user[@]}" "$@"; }

# run ARGS...: the server with stderr in $work/err, its status in $status.
run() {
  as env -u VQDATA "$runbin" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
}

# expect_err DESC STATUS EXPECTED_TEXT ARGS...: exact standard error and status.
expect_err() {
  local desc=$1 want_status=$2 want=$3
  shift 3
  run "$@"
  [ "$status" -eq "$want_status" ] || fail "$desc: status $status, expected $want_status"
  printf '%s' "$want" >"$work/want"
  cmp -s "$work/err" "$work/want" || {
    fail "$desc: standard error differs"
    diff "$work/want" "$work/err" | head -8 >&2
  }
}

data="$work/data"
as mkdir -m 700 "$data" 2>/dev/null || { mkdir -m 700 "$data"; [ ${#as_user[@]} -eq 0 ] || chown "$VQ_TEST_USER" "$data"; }
# No address to listen on: a start that got through the checks and the lock
# ends when it opens its sockets, and takes its lock file with it.
as sh -c "printf '%s\n' 'port = 5433' \"listen_addresses = ''\" >'$data/vortaq.conf'"
as mkdir -p "$data/global"
as touch "$data/global/vq_control"
lock="$data/vqmaster.pid"
notyet="FATAL:  no socket created for listening
"

# --- Finding the configuration file ---
expect_err "no -D, no VQDATA" 2 "vortaq does not know where to find the server configuration file.
You must specify the --config-file or -D invocation option or set the VQDATA environment variable.
"
expect_err "-D /nonexistent" 2 "vortaq cannot access the server configuration file \"/nonexistent/vortaq.conf\": No such file or directory
" -D /nonexistent

# --- The version of the data files ---
expect_err "VQ_VERSION missing" 1 "FATAL:  \"$data\" is not a valid data directory
DETAIL:  File \"$data/VQ_VERSION\" is missing.
" -D "$data"
for bad in 9 x9.3 ""; do
  as sh -c "printf '%s\n' '$bad' >'$data/VQ_VERSION'"
  expect_err "VQ_VERSION '$bad'" 1 "FATAL:  \"$data\" is not a valid data directory
DETAIL:  File \"$data/VQ_VERSION\" does not contain valid data.
HINT:  You might need to vq_mkcluster.
" -D "$data"
done
as sh -c "echo 9.2 >'$data/VQ_VERSION'"
expect_err "VQ_VERSION 9.2" 1 "FATAL:  database files are incompatible with server
DETAIL:  The data directory was initialized by Vortaq version 9.2, which is not compatible with this version 9.3.12.
" -D "$data"
as sh -c "echo 9.3 >'$data/VQ_VERSION'"

# Through VQDATA and a relative -D the same directory is found.
as env VQDATA="$data" "$runbin" >"$work/out" 2>"$work/err" </dev/null
[ "$(cat "$work/err")" = "${notyet%$'\n'}" ] || fail "VQDATA: got $(head -3 "$work/err")"
[ ! -e "$lock" ] || fail "a lock file remains after the supervisor stopped"

# --- The lock file ---
# A live owner: a process of the same user.
# (The pid is the sleeping process's own, not that of the runuser wrapper.)
as sh -c "echo \$\$ >'$data/owner'; exec sleep $(scaled 60)" &
owner_pid=$!
for _ in $(seq "$(scaled 50)"); do [ -s "$data/owner" ] && break; sleep 0.1; done
owner_pid=$(cat "$data/owner")
for sign in "" "-"; do
  as sh -c "printf '%s\n%s\n0\n5432\n\n' '$sign$owner_pid' '$data' >'$lock'"
  cp "$lock" "$work/lock.before"
  if [ -z "$sign" ]; then who=vqmaster; else who=vortaq; fi
  expect_err "live owner ($who)" 1 "FATAL:  lock file \"vqmaster.pid\" already exists
HINT:  Is another $who (PID $owner_pid) running in data directory \"$data\"?
" -D "$data"
  cmp -s "$lock" "$work/lock.before" || fail "live owner ($who): the lock file changed"
done
# The process that started the server (VQ_GRANDPARENT_PID) is no other
# server: its lock file is stale while no shared memory of the directory is in use.
as sh -c "printf '%s\n%s\n0\n5432\n\n' '$owner_pid' '$data' >'$lock'"
as env VQDATA= VQ_GRANDPARENT_PID="$owner_pid" "$runbin" -D "$data" >"$work/out" 2>"$work/err" </dev/null
[ "$(cat "$work/err")" = "${notyet%$'\n'}" ] || fail "grandparent's lock file: got $(head -3 "$work/err")"
[ ! -e "$lock" ] || fail "grandparent's lock file: not replaced and removed"
as kill "$owner_pid" 2>/dev/null; wait 2>/dev/null; owner_pid=

as sh -c ": >'$lock'"
expect_err "empty lock file" 1 "FATAL:  lock file \"vqmaster.pid\" is empty
HINT:  Either another server is starting, or the lock file is the remnant of a previous server startup crash.
" -D "$data"
[ -e "$lock" ] || fail "empty lock file: removed"

# The file's text is quoted whole; the log indents its continuation line.
tab=$'\t'
for bogus in 0 -0 junk; do
  as sh -c "printf '%s\n' '$bogus' >'$lock'"
  expect_err "bogus lock file '$bogus'" 1 "FATAL:  bogus data in lock file \"vqmaster.pid\": \"$bogus
$tab\"
" -D "$data"
done

# A dead owner: the file is stale, replaced, and removed when this server stops.
as sh -c 'exit 0' &
dead_pid=$!
wait "$dead_pid"
as sh -c "printf '%s\n%s\n0\n5432\n\n' '$dead_pid' '$data' >'$lock'"
expect_err "dead owner" 1 "$notyet" -D "$data"
[ ! -e "$lock" ] || fail "dead owner: the lock file was not replaced and removed"

# --- Options and settings that end the start (status, exact standard error) ---
# Each case: description | status | standard error (lines joined by \n) | arguments after -D.
while IFS='|' read -r desc want_status want args; do
  want=$(printf '%b' "$want")
  [ -z "$want" ] || want+=$'\n'
  # shellcheck disable=SC2086
  expect_err "$desc" "$want_status" "$want" -D "$data" $args
  [ ! -e "$lock" ] || { fail "$desc: a lock file remains"; as rm -f "$lock"; }
done <<'CASES'
archiving at wal_level minimal|1|FATAL:  WAL archival (archive_mode=on) requires wal_level "archive" or "hot_standby"|-c archive_mode=on
WAL senders at wal_level minimal|1|FATAL:  WAL streaming (max_wal_senders > 0) requires wal_level "archive" or "hot_standby"|-c max_wal_senders=1
SSL without a certificate|1|FATAL:  could not load server certificate file "server.crt": No such file or directory|-l
all connections reserved|1|vortaq: superuser_reserved_connections must be less than max_connections|-N 3 -c superuser_reserved_connections=3
all connections WAL senders|1|vortaq: max_wal_senders must be less than max_connections|-N 5 -c max_wal_senders=5
stray argument|1|vortaq: invalid argument: "junk"\nTry "vortaq --help" for more information.|junk
bad -f letters|1|vortaq: invalid argument for option -f: "x"|-f x
bad -t letters|1|vortaq: invalid argument for option -t: "x"|-t x
bad listen list|1|FATAL:  invalid list syntax in parameter "listen_addresses"|-h a,,b
-c without a value|1|FATAL:  -c work_mem requires a value|-c work_mem
-C prints and locks nothing|0||-C max_connections -N 7
CASES
[ "$(cat "$work/out")" = 7 ] || fail "-C max_connections: printed $(head -2 "$work/out")"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "supervisor start-up: all checks passed"
