#!/usr/bin/env bash
# Large objects on a real server over TCP, on a copy of the run's test
# cluster (the cases are in largeobject_server.py).
#
#   tests/cli/largeobject_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/largeobject_server.py" "${1:?usage: largeobject_server.sh BUILD_DIR}"
