#!/usr/bin/env bash
# Advisory locks, the lock status listing and the activity accessors between
# sessions on a real server over TCP, on a copy of the run's test cluster
# (the cases are in lock_status_server.py).
#
#   tests/cli/lock_status_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/lock_status_server.py" "${1:?usage: lock_status_server.sh BUILD_DIR}"
