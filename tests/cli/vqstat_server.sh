#!/usr/bin/env bash
# Statistics end to end on a copy of the run's test cluster: a scan in one
# session reaches another through the collector, a transaction's snapshot
# holds, a running statement is seen through the status array, VACUUM
# purges a dropped table's entry, the counts survive a clean restart, and a
# crash restarts the collector at once.  The cases are in vqstat_server.py.
#
#   tests/cli/vqstat_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vqstat_server.py" "${1:?usage: vqstat_server.sh BUILD_DIR}"
