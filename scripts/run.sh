#!/usr/bin/env bash
# Installs what is missing, builds (when something changed), creates a
# cluster in the build tree when there is none, and opens a single-user
# session on its database template1 (SQL statements on standard input, one
# per line; end of input ends the session):
#
#   scripts/run.sh [DATADIR]        (default: build/vqdata)
#
# The programs refuse to run as root; run as root, the cluster belongs to,
# and the server runs as, the unprivileged account vqtest (created when
# missing), as in the test command.
#
# A step that ends with the server's "... is not available yet" has reached
# the deepest point that runs today, and the script says so and ends with
# status 0; any other failure ends it with the failing program's status.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-"$top/build/vqdata"}
case "$data" in /*) ;; *) data="$PWD/$data" ;; esac

"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"

bin="$top/build/bin"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  id vqtest >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin vqtest
  as_user=(runuser -u vqtest --)
  if ! "${as_user[@]}" test -x "$bin/vortaq"; then
    echo "run.sh: the account vqtest cannot run $bin/vortaq; make the build tree readable by it" >&2
    exit 1
  fi
fi

# run_step COMMAND...: runs the command with its output shown and kept in
# $said, its status in $step_status.
run_step() {
  local outfile
  outfile=$(mktemp)
  set +e
  "$@" 2>&1 | tee "$outfile"
  step_status=${PIPESTATUS[0]}
  set -e
  said=$(cat "$outfile")
  rm -f "$outfile"
}

# deepest_point_or_exit WHAT: after a failed step, status 0 when the
# server said that what was asked is not built yet, else the step's status.
deepest_point_or_exit() {
  if grep -q "is not available yet" <<<"$said"; then
    echo "run.sh: $1 stopped where the server ends today (see its message above)."
    exit 0
  fi
  echo "run.sh: $1 failed with status $step_status" >&2
  exit "$step_status"
}

if [ ! -f "$data/VQ_VERSION" ]; then
  if [ ${#as_user[@]} -gt 0 ] && [ ! -e "$data" ]; then
    # vq_mkcluster takes an existing empty directory; this one belongs to vqtest.
    mkdir -p "$data"
    chown vqtest "$data"
  fi
  echo "== creating a cluster in $data =="
  run_step "${as_user[@]}" "$bin/vq_mkcluster" -D "$data"
  if [ "$step_status" -ne 0 ]; then
    deepest_point_or_exit "creating the cluster"
  fi
fi

echo "== single-user session on template1 of $data (end with end of input) =="
exec "${as_user[@]}" "$bin/vortaq" --single -D "$data" template1
