#!/usr/bin/env bash
# Event triggers over TCP and in single-user mode, on copies of the run's
# test cluster (the cases are in event_triggers_server.py).
#
#   tests/cli/event_triggers_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/event_triggers_server.py" "${1:?usage: event_triggers_server.sh BUILD_DIR}"
