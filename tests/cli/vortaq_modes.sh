#!/usr/bin/env bash
# End-to-end checks of the server program's entry: the informational
# switches, the refusal to run as root (and its two exemptions), and the
# dispatch of the first argument to the mode routines.
#
#   tests/cli/vortaq_modes.sh BUILD_DIR
#
# Run as root, it checks the refusals; with VQ_TEST_USER set as well it also
# runs the unprivileged cases as that user.  Run as any other user, it runs
# the unprivileged cases directly.  Exits non-zero on any mismatch.
set -u

build=$(cd "${1:?usage: vortaq_modes.sh BUILD_DIR}" && pwd) || exit 1
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/bin/vortaq"
[ -x "$bin" ] || { echo "FAIL: no executable $bin" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

as_user=()        # prefix that runs a command as the unprivileged user, if any

# run ARGS...: runs the program (through $as_user) with stdout and stderr
# captured in $work/out and $work/err, and its status in $status.
run() {
  "${as_user[@]}" env -u VQDATA "$runbin" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
}

# expect_exact DESC STATUS EXPECTED_STDOUT_FILE ARGS...: exact stdout, empty
# stderr, exact status.
expect_exact() {
  local desc=$1 want_status=$2 want_out=$3
  shift 3
  run "$@"
  [ "$status" -eq "$want_status" ] || fail "$desc: status $status, expected $want_status"
  cmp -s "$work/out" "$want_out" || {
    fail "$desc: standard output differs"
    diff "$want_out" "$work/out" | head -8 >&2
  }
  [ ! -s "$work/err" ] || fail "$desc: unexpected standard error: $(head -3 "$work/err")"
}

# expect_mode DESC TEXT ARGS...: the process reached the mode whose message
# contains TEXT: non-zero status, nothing on stdout, not refused.
expect_mode() {
  local desc=$1 text=$2
  shift 2
  run "$@"
  [ "$status" -ne 0 ] || fail "$desc: status 0, expected a failure from the mode"
  [ ! -s "$work/out" ] || fail "$desc: unexpected standard output: $(head -3 "$work/out")"
  grep -qF -- "$text" "$work/err" || fail "$desc: expected \"$text\" on standard error, got: $(head -3 "$work/err")"
  if grep -qF "administrative permissions" "$work/err"; then
    fail "$desc: refused as an administrator"
  fi
}

# expect_status_err DESC STATUS TEXT ARGS...: exact status, TEXT on standard
# error, nothing on standard output.
expect_status_err() {
  local desc=$1 want_status=$2 text=$3
  shift 3
  run "$@"
  [ "$status" -eq "$want_status" ] || fail "$desc: status $status, expected $want_status"
  [ ! -s "$work/out" ] || fail "$desc: unexpected standard output: $(head -3 "$work/out")"
  grep -qF -- "$text" "$work/err" || fail "$desc: expected \"$text\" on standard error, got: $(head -3 "$work/err")"
}

printf 'vortaq (Vortaq) 9.3.12\n' >"$work/version.out"
printf 'Execution of Vortaq by a user with administrative permissions is not\npermitted.\nThe server must be started under an unprivileged user ID to prevent\npossible system security compromises.  See the documentation for\nmore information on how to properly start the server.\n' >"$work/refusal.err"
: >"$work/empty"

# expect_refused DESC ARGS...: the five-line refusal on stderr, status 1.
expect_refused() {
  local desc=$1
  shift
  run "$@"
  [ "$status" -eq 1 ] || fail "$desc: status $status, expected 1"
  cmp -s "$work/err" "$work/refusal.err" || {
    fail "$desc: refusal text differs"
    diff "$work/refusal.err" "$work/err" | head -8 >&2
  }
  [ ! -s "$work/out" ] || fail "$desc: unexpected standard output"
}

# The supervisor reads its options first and then looks for its configuration.
supervisor="does not know where to find the server configuration file"

informational_cases() {
  local who=$1
  expect_exact "$who --version" 0 "$work/version.out" --version
  expect_exact "$who -V" 0 "$work/version.out" -V
  expect_exact "$who --help" 0 "$here/expected/vortaq_help.out" --help
  expect_exact "$who -?" 0 "$here/expected/vortaq_help.out" '-?'
}

unprivileged_cases() {
  local who=$1
  informational_cases "$who"
  expect_mode "$who (no argument)" "$supervisor"
  expect_mode "$who -D somewhere" "cannot access the server configuration file" -D somewhere
  # A child's parameter block comes from the descriptor its third argument names.
  expect_mode "$who --forkbackend" "could not map view of backend variables: error code" --forkbackend 99
  expect_mode "$who --forkanything" "invalid subvqmaster invocation" --forkanything
  # Bootstrap mode and the auxiliary-process entry: argument errors, and the
  # check mode over a data directory that has a version file and configuration.
  expect_status_err "$who --boot -x1 junk" 1 "vortaq: invalid command-line arguments" --boot -x1 junk
  expect_status_err "$who --boot -q" 1 'Try "vortaq --help" for more information.' --boot -q
  expect_status_err "$who --boot -c name" 1 "-c name requires a value" --boot -c name
  expect_status_err "$who --boot --name" 1 "--name requires a value" --boot -x0 --name
  mkdir -m 700 "$work/cluster"
  if [ "${#as_user[@]}" -gt 0 ]; then chown "$VQ_TEST_USER" "$work/cluster"; fi
  "${as_user[@]}" sh -c "printf '9.3\\n' >'$work/cluster/VQ_VERSION' && : >'$work/cluster/vortaq.conf'"
  run --boot -x0 -D "$work/cluster"
  [ "$status" -eq 0 ] || fail "$who --boot -x0 -D dir: status $status, expected 0: $(head -3 "$work/err")"
  [ ! -e "$work/cluster/vqmaster.pid" ] || fail "$who --boot -x0 -D dir: the lock file was left"
  expect_status_err "$who --boot -x2" 1 "startup process can only run under the supervisor" --boot -x2 -D "$work/cluster"
  "${as_user[@]}" sh -c "printf '9.2\\n' >'$work/cluster/VQ_VERSION'"
  expect_status_err "$who --boot -x0 -D dir (9.2)" 1 "database files are incompatible with server" --boot -x0 -D "$work/cluster"
  rm -rf "$work/cluster"
  # Without -D (and VQDATA) single-user mode, like the supervisor, finds no configuration.
  expect_mode "$who --single" "$supervisor" --single somedb
  # Only an exact first argument selects a mode; everything else is the supervisor's.
  expect_mode "$who --bootx" "--bootx requires a value" --bootx
  expect_mode "$who --singlex" "--singlex requires a value" --singlex
  expect_mode "$who --BOOT" "--BOOT requires a value" --BOOT
  expect_mode "$who -D x --boot" "--boot requires a value" -D x --boot
  # The informational switches count only in the first position.
  expect_mode "$who -D x --version" "--version requires a value" -D x --version
  expect_mode "$who -D x --help" "--help requires a value" -D x --help
}

runbin=$bin
if [ "$(id -u)" -eq 0 ]; then
  informational_cases "root"
  expect_refused "root -D somewhere" -D somewhere
  expect_refused "root (no argument)"
  expect_refused "root -C alone" -C
  expect_refused "root -C not first" -D somewhere -C name
  expect_refused "root --forkbackend" --forkbackend 3
  expect_refused "root --boot" --boot
  expect_refused "root --single" --single
  # The listing only prints, so root may run it (its content: describe_config.sh).
  run --describe-config
  [ "$status" -eq 0 ] || fail "root --describe-config: status $status, expected 0"
  [ "$(wc -l <"$work/out")" -eq 203 ] || fail "root --describe-config: not the 203-line listing"
  [ ! -s "$work/err" ] || fail "root --describe-config: unexpected standard error: $(head -3 "$work/err")"
  expect_mode "root -C name -D somewhere" "cannot access the server configuration file" -C name -D somewhere
  expect_mode "root -C name" "$supervisor" -C name

  if [ -n "${VQ_TEST_USER:-}" ]; then
    as_user=(runuser -u "$VQ_TEST_USER" --)
    # The unprivileged user needs to reach the program; copy it if the
    # build tree is closed to that user.
    if ! "${as_user[@]}" test -x "$bin"; then
      mkdir -p "$work/bin"
      cp "$bin" "$work/bin/vortaq"
      chmod -R a+rX "$work/bin"
      runbin="$work/bin/vortaq"
    fi
    unprivileged_cases "$VQ_TEST_USER"
  else
    echo "note: VQ_TEST_USER not set; unprivileged cases skipped" >&2
  fi
else
  unprivileged_cases "$(id -un)"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "vortaq modes: all checks passed"
