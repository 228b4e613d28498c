#!/usr/bin/env bash
# Sequences on a real server over TCP, on a copy of the run's test cluster
# (the cases are in sequences_server.py).
#
#   tests/cli/sequences_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/sequences_server.py" "${1:?usage: sequences_server.sh BUILD_DIR}"
