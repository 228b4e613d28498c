#!/usr/bin/env bash
# The WAL of a real server killed during a bulk load and a stream of commits,
# over TCP on a copy of the run's test cluster (the case is in
# wal_write_server.py).
#
#   tests/cli/wal_write_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/wal_write_server.py" "${1:?usage: wal_write_server.sh BUILD_DIR}"
