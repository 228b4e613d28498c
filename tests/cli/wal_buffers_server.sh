#!/usr/bin/env bash
# The size of the WAL buffers a real server picks from shared_buffers, or
# takes as given, on copies of the run's test cluster (the cases are in
# wal_buffers_server.py).
#
#   tests/cli/wal_buffers_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/wal_buffers_server.py" "${1:?usage: wal_buffers_server.sh BUILD_DIR}"
