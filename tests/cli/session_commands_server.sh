#!/usr/bin/env bash
# EXPLAIN, cursors, LISTEN/NOTIFY and LOCK TABLE on a real server over TCP, on a copy of the run's test cluster
# (the cases are in session_commands_server.py).
#
#   tests/cli/session_commands_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/session_commands_server.py" "${1:?usage: session_commands_server.sh BUILD_DIR}"
