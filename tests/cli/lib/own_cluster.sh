#!/usr/bin/env bash
# The launcher that vq_regress puts before each test's terminal command in
# the tests/sql run (tests/cli/sql_scripts.sh): it gives every script a
# cluster of its own, so that what one script creates no other script sees.
#
#   own_cluster.sh TEMPLATE WORKDIR BINDIR COMMAND...
#
# It copies the cluster TEMPLATE into a new directory under WORKDIR, starts
# a server on it with `vq_ctl start -w` on a free loopback port (another
# port when the one chosen was taken meanwhile), runs COMMAND with VQPORT
# set to that port, then stops the server with `vq_ctl stop -m fast` and
# removes the copy.  Standard input and output belong to COMMAND (the
# driver redirects them to the script and the result file); what vq_ctl
# says and the server's log go to WORKDIR/log/<test>.ctl and
# WORKDIR/log/<test>.server.log, where <test> is the name of the result
# file.  A copy or a server that cannot be had is reported on standard
# output, so that it lands in the result file and fails the test; the
# status is then 2, else COMMAND's.
set -u
template=${1:?usage: own_cluster.sh TEMPLATE WORKDIR BINDIR COMMAND...}
work=${2:?usage: own_cluster.sh TEMPLATE WORKDIR BINDIR COMMAND...}
bin=${3:?usage: own_cluster.sh TEMPLATE WORKDIR BINDIR COMMAND...}
shift 3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=time_scale.sh
. "$here/time_scale.sh"

# The test's name is the result file's, which the driver made our standard output.
name=$(basename "$(readlink /proc/$$/fd/1)" .out)
[ -n "$name" ] || name=test
mkdir -p "$work/log" || exit 2
dir=$(mktemp -d "$work/$name.XXXXXX") || exit 2
ctllog="$work/log/$name.ctl"
serverlog="$work/log/$name.server.log"
: >"$ctllog"

trouble() {
  echo "own_cluster.sh: $* (see $ctllog and $serverlog)"
  rm -rf "$dir"
  exit 2
}

mkdir -m 700 "$dir/data" && cp -a "$template/." "$dir/data/" || trouble "could not copy the cluster $template"

free_port() {
  python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

# Another process may take the port between our probe and the server's
# bind; the server then ends at once and vq_ctl says so, and another port
# is tried.
# The test plug-in of the build (tests/plugin) is found by its bare name
# after the system's own modules.
build=$(cd -P "$bin/.." && pwd)
libpath="$build/lib/vortaq:$build/tests/lib"

started=no
for _ in 1 2 3 4 5; do
  port=$(free_port) || trouble "no free port"
  if "$bin/vq_ctl" start -w -t "$(scaled 60)" -D "$dir/data" -l "$serverlog" -o "-p $port -c dynamic_library_path=$libpath" \
      </dev/null >>"$ctllog" 2>&1; then
    started=yes
    break
  fi
  grep -q "could not bind" "$serverlog" 2>/dev/null || break
done
[ "$started" = yes ] || trouble "could not start a server on the copy of $template"

# A script that sets VERBOSITY verbose to show SQLSTATEs gets no LOCATION
# lines: they name source lines of the server, which move with every edit.
VQPORT=$port "$@" 2>&1 | sed -u '/^LOCATION:  /d'
status=${PIPESTATUS[0]}

if ! "$bin/vq_ctl" stop -m fast -t "$(scaled 60)" -D "$dir/data" </dev/null >>"$ctllog" 2>&1; then
  # No server outlives its copy of the cluster.
  "$bin/vq_ctl" stop -m immediate -t "$(scaled 60)" -D "$dir/data" </dev/null >>"$ctllog" 2>&1
  trouble "could not stop the server on port $port with a fast shutdown"
fi
rm -rf "$dir"
exit "$status"
