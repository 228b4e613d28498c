#!/usr/bin/env bash
# The backup and restore-point functions on a real server at wal_level
# archive over TCP (the cases are in wal_functions_server.py).
#
#   tests/cli/wal_functions_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/wal_functions_server.py" "${1:?usage: wal_functions_server.sh BUILD_DIR}"
