#!/usr/bin/env bash
# UPDATE ... FROM and DELETE ... USING between sessions, on a real
# server over TCP, on a copy of the run's test cluster (the cases are in
# join_recheck_server.py).
#
#   tests/cli/join_recheck_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/join_recheck_server.py" "${1:?usage: join_recheck_server.sh BUILD_DIR}"
