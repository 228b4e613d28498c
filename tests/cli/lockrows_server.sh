#!/usr/bin/env bash
# SELECT ... FOR UPDATE / FOR SHARE between sessions on a real server over
# TCP, on a copy of the run's test cluster (the cases are in
# lockrows_server.py).
#
#   tests/cli/lockrows_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/lockrows_server.py" "${1:?usage: lockrows_server.sh BUILD_DIR}"
