#!/usr/bin/env bash
# Autovacuum on a real server over TCP, on a copy of the run's test cluster
# (the cases are in autovacuum_server.py).
#
#   tests/cli/autovacuum_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/autovacuum_server.py" "${1:?usage: autovacuum_server.sh BUILD_DIR}"
