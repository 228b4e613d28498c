#!/usr/bin/env bash
# GIN indexes on a real server over TCP: concurrent inserters with a
# vacuum, and crashes by SIGKILL (the cases are in gin_server.py).
#
#   tests/cli/gin_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/gin_server.py" "${1:?usage: gin_server.sh BUILD_DIR}"
