#!/usr/bin/env bash
# INSERT, UPDATE and DELETE between sessions and across a crash, on a real
# server over TCP, on a copy of the run's test cluster (the cases are in
# modify_server.py).
#
#   tests/cli/modify_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/modify_server.py" "${1:?usage: modify_server.sh BUILD_DIR}"
