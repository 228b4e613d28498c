#!/usr/bin/env bash
# End-to-end check of the two runnable layouts: the build tree itself
# (programs in <build>/bin beside <build>/share/vortaq) and an installation
# made with "cmake --install --prefix P".  Each program must find its share
# directory by the relocation rule, so that the server started on a
# directory reaches the data-directory checks (past the time-zone
# abbreviation sets it reads at start).
#
#   tests/cli/install_tree.sh BUILD_DIR
#
# The server refuses root: run as root, the server cases run as
# VQ_TEST_USER (and are skipped without it).
set -u

build=$(cd "${1:?usage: install_tree.sh BUILD_DIR}" && pwd) || exit 1
[ -x "$build/bin/vortaq" ] || { echo "FAIL: no executable $build/bin/vortaq" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

prefix="$work/inst"
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  fail "cmake --install failed: $(tail -3 "$work/install.log")"
fi
for f in bin/vortaq share/vortaq/timezonesets/Default share/vortaq/timezone/UTC; do
  [ -e "$prefix/$f" ] || fail "installation lacks $f"
done
chmod -R a+rX "$prefix"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if [ -z "${VQ_TEST_USER:-}" ]; then
    echo "note: VQ_TEST_USER not set; server cases skipped" >&2
    [ "$failures" -eq 0 ] && exit 0 || exit 1
  fi
  as_user=(runuser -u "$VQ_TEST_USER" --)
fi
as() { "${as_user[@]}" "$@"; }

# A directory that holds a configuration file but is no data directory: the
# server reads its settings (and the abbreviation sets), then refuses the
# directory for its missing version file.
data="$work/data"
mkdir "$data"
touch "$data/vortaq.conf"
[ "${#as_user[@]}" -gt 0 ] && chown -R "$VQ_TEST_USER" "$data"
chmod 700 "$data"

# expect_data_checks DESC PROGRAM: the start reaches the data-directory checks.
expect_data_checks() {
  local desc=$1 prog=$2 status
  (cd "$work" && as env -u VQDATA "$prog" -D "$data" >"$work/out" 2>"$work/err" </dev/null)
  status=$?
  printf 'FATAL:  "%s" is not a valid data directory\nDETAIL:  File "%s/VQ_VERSION" is missing.\n' \
    "$data" "$data" >"$work/want"
  [ "$status" -eq 1 ] || fail "$desc: exit status $status, expected 1"
  cmp -s "$work/err" "$work/want" || fail "$desc: standard error differs: $(head -2 "$work/err")"
}

# listing PROGRAM OUT: the program's --describe-config listing.
listing() {
  (cd "$work" && as env -u VQDATA "$1" --describe-config >"$2" 2>&1 </dev/null) ||
    fail "$1 --describe-config failed: $(head -2 "$2")"
}

expect_data_checks "installed program" "$prefix/bin/vortaq"
listing "$prefix/bin/vortaq" "$work/inst.cfg"
[ -s "$work/inst.cfg" ] || fail "installed listing is empty"
if as test -x "$build/bin/vortaq" && as test -r "$build/share/vortaq/timezonesets/Default"; then
  expect_data_checks "build-tree program" "$build/bin/vortaq"
  # The installed program lists exactly the settings the build tree's does.
  listing "$build/bin/vortaq" "$work/build.cfg"
  cmp -s "$work/inst.cfg" "$work/build.cfg" || fail "installed and build-tree listings differ"
else
  echo "note: the build tree is not readable by the server's user; build-tree cases skipped" >&2
fi

if [ "$failures" -ne 0 ]; then
  echo "install tree: $failures check(s) failed" >&2
  exit 1
fi
echo "install tree: all checks passed"
