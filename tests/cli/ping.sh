#!/usr/bin/env bash
# The process killer on real processes: copies of /bin/sleep started under a
# temporary installation directory, under a sibling directory whose name
# starts alike, outside both, and one named pkill.exe inside.  Each action
# must print exactly the product's processes and terminate only those; the
# killer itself, copied into the installation, must survive its own -ak.
# Only the sleepers this script starts can match, and it stops them at exit.
#
#   tests/cli/ping.sh BUILD_DIR
set -u
. "$(dirname "$0")/lib/time_scale.sh"

build=$(cd "${1:?usage: ping.sh BUILD_DIR}" && pwd) || exit 1
ping="$build/libexec/vortaq/ping"
[ -x "$ping" ] || { echo "FAIL: no executable $ping" >&2; exit 1; }

work=$(realpath "$(mktemp -d)")
sleepers=()
# Stops the sleepers still running one of this script's copies (a pid of
# an ended one may by now be another process's).
stop_sleepers() {
  local pid
  for pid in "${sleepers[@]}"; do
    case $(readlink "/proc/$pid/exe" 2>/dev/null) in
      "$work"/*) kill -KILL "$pid" 2>/dev/null ;;
    esac
  done
}
trap 'stop_sleepers; rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

inst="$work/inst"
mkdir -p "$inst/bin" "$inst/lib" "${inst}2/bin" "$work/outside"
for copy in "$inst/bin/sleep" "$inst/lib/sleep-agent" "$inst/bin/pkill.exe" "${inst}2/bin/sleep" \
            "$work/outside/sleep"; do
  cp /bin/sleep "$copy"
done

# running PID: the process exists and has not ended (a zombie has ended).
running() {
  local state
  state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# start_sleeper PATH: runs PATH 600, detached from this shell (so that its
# end is no job of ours), and sets $started to its pid once the process
# runs that image (until then it is still a copy of this shell).
start_sleeper() {
  started=$("$1" 600 </dev/null >/dev/null 2>&1 & echo $!)
  sleepers+=("$started")
  local tries=$(( $(scaled 10) * 20 ))
  while [ "$(readlink "/proc/$started/exe" 2>/dev/null)" != "$1" ]; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || { echo "FAIL: $1 did not start" >&2; exit 1; }
    sleep 0.05
  done
}

start_sleeper "$inst/bin/sleep"; server=$started
start_sleeper "$inst/lib/sleep-agent"; agent=$started
start_sleeper "$inst/bin/pkill.exe"; killer_copy=$started
start_sleeper "${inst}2/bin/sleep"; sibling=$started
start_sleeper "$work/outside/sleep"; outside=$started

# expect DESC STATUS EXPECTED-OUTPUT COMMAND...: exact standard output (lines
# in any order) and status.
expect() {
  local desc=$1 want_status=$2 want=$3 status
  shift 3
  "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  [ "$status" -eq "$want_status" ] || fail "$desc: status $status, expected $want_status"
  if [ "$(sort "$work/out")" != "$(printf '%s' "$want" | sort)" ]; then
    fail "$desc: output"
    diff <(printf '%s' "$want" | sort) <(sort "$work/out") >&2
  fi
  [ ! -s "$work/err" ] || fail "$desc: standard error: $(cat "$work/err")"
}

# expect_alive DESC PID... / expect_ended DESC PID...
expect_alive() {
  local desc=$1 pid
  shift
  for pid in "$@"; do running "$pid" || fail "$desc: process $pid was terminated"; done
}
# (a killed process takes a moment to end).
expect_ended() {
  local desc=$1 pid tries
  shift
  for pid in "$@"; do
    tries=$(( $(scaled 10) * 20 ))
    while running "$pid" && [ $tries -gt 0 ]; do
      tries=$((tries - 1))
      sleep 0.05
    done
    running "$pid" && fail "$desc: process $pid still runs"
  done
}

usage=$(printf '%s\n' "pkill [-p TRQSERVER|TRQSTOREKEEP|TRQGATEHALL|TRQSKETCHPAD] [OPTION]" \
  $'\t -P <pid>' $'\t\t Kills a process with the given pid.' $'\t -f <command-line>' \
  $'\t\t Kills a process with the command line.' $'\t -l' $'\t\t Lists Tirmano Server processes.')$'\n'
not_found=$'Error: Tirmano Server installation not found.\n'
listing="Process ($server) - $inst/bin/sleep"$'\n'"Process ($agent) - $inst/lib/sleep-agent"$'\n'

expect "-p TRQGATEHALL alone" 255 "$usage" env TRQGATEHALL="$inst" "$ping" -p TRQGATEHALL
expect "-p in other letter case" 255 "$usage" env trqgatehall="$inst" "$ping" -p trqgatehall -l
expect "list from TRQSERVER" 0 "$listing" env TRQSERVER="$inst" "$ping" -l
expect "list from -p TRQGATEHALL" 0 "$listing" env -u TRQSERVER TRQGATEHALL="$inst" "$ping" -p TRQGATEHALL -l
expect "list from -d through a link and dots" 0 "$listing" \
  sh -c 'ln -s "$1" "$2" && exec "$3" -d "$2/../link/" -l' sh "$inst" "$work/link" "$ping"
expect "list without an installation" 255 "$not_found" env -u TRQSERVER "$ping" -l
expect "list of the root directory" 255 "$not_found" "$ping" -d / -l
expect "list of a directory resolving to the root" 255 "$not_found" "$ping" -d "$work/../../../../.." -l
expect "list of an empty directory name" 255 "$not_found" env TRQSERVER= "$ping" -l
expect_alive "listing" "$server" "$agent" "$killer_copy" "$sibling" "$outside"

expect "-P of processes outside, of the killer's copy and of the product" 0 \
  "Terminated Process ($server) - $inst/bin/sleep"$'\n' \
  "$ping" -d "$inst" -P "$outside" "$sibling" "$killer_copy" "$server"
expect_alive "-P" "$agent" "$killer_copy" "$sibling" "$outside"
expect_ended "-P" "$server"

start_sleeper "$inst/bin/sleep"; server=$started
expect "-f with a text of one path" 0 "Terminated Process ($agent) - $inst/lib/sleep-agent"$'\n' \
  env TRQSERVER="$inst" "$ping" -f lib/sleep
expect_ended "-f" "$agent"
expect_alive "-f" "$server" "$killer_copy" "$sibling" "$outside"

# The killer installed with the product terminates the rest, not itself.
start_sleeper "$inst/lib/sleep-agent"; agent=$started
cp "$ping" "$inst/bin/ping"
expect "-ak by the installed killer" 0 \
  "Terminated Process ($server) - $inst/bin/sleep"$'\n'"Terminated Process ($agent) - $inst/lib/sleep-agent"$'\n' \
  env TRQSERVER="$inst" "$inst/bin/ping" -ak
expect_ended "-ak" "$server" "$agent"
expect_alive "-ak" "$killer_copy" "$sibling" "$outside"
expect "list after -ak" 0 $'No Tirmano Server processes found.\n' "$ping" -d "$inst" -l

[ $failures -eq 0 ] || exit 1
echo "ping: all cases passed"
