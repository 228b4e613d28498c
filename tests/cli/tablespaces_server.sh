#!/usr/bin/env bash
# Tablespaces, database moves, their replay after a crash and injected
# failures, on a real server over TCP, on copies of the run's test cluster
# (the cases are in tablespaces_server.py).
#
#   tests/cli/tablespaces_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/tablespaces_server.py" "${1:?usage: tablespaces_server.sh BUILD_DIR}"
