#!/usr/bin/env bash
# COPY on a real server over TCP, on a copy of the run's test cluster (the
# cases are in copy_server.py).
#
#   tests/cli/copy_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/copy_server.py" "${1:?usage: copy_server.sh BUILD_DIR}"
