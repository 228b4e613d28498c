#!/usr/bin/env bash
# Loads and truncations of tables new in their transaction, then SIGKILL of
# every server process and a restart at each wal_level: every committed row
# and every index must be there (the cases are in wal_skip_crash.py).
#
#   tests/cli/wal_skip_crash.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/wal_skip_crash.py" "${1:?usage: wal_skip_crash.sh BUILD_DIR}"
