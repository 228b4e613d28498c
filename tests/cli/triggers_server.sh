#!/usr/bin/env bash
# Triggers between sessions and across a crash on a real server over TCP,
# on a copy of the run's test cluster (the cases are in triggers_server.py).
#
#   tests/cli/triggers_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/triggers_server.py" "${1:?usage: triggers_server.sh BUILD_DIR}"
