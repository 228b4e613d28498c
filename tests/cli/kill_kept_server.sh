#!/usr/bin/env bash
# What a server acknowledged outlives SIGKILL of all its processes and a
# promotion: sequence values, prepared transactions' row locks, a dropped
# database reaching an idle primary's standby (the cases are in
# kill_kept_server.py).
#
#   tests/cli/kill_kept_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/kill_kept_server.py" "${1:?usage: kill_kept_server.sh BUILD_DIR}"
