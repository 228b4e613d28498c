#!/usr/bin/env bash
# DROP, RENAME and ALTER DATABASE on a real server over TCP, on a copy of
# the run's test cluster (the cases are in database_changes.py).
#
#   tests/cli/database_changes.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/database_changes.py" "${1:?usage: database_changes.sh BUILD_DIR}"
