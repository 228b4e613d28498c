#!/usr/bin/env bash
# GiST indexes on a real server over TCP: concurrent inserters and scans,
# crashes by SIGKILL, and a split left without its downlinks (the cases
# are in gist_server.py).
#
#   tests/cli/gist_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/gist_server.py" "${1:?usage: gist_server.sh BUILD_DIR}"
