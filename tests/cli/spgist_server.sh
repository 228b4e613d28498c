#!/usr/bin/env bash
# SP-GiST indexes on a real server over TCP: concurrent inserters and
# scans, an insertion refused a child page's lock, and crashes by SIGKILL
# (the cases are in spgist_server.py).
#
#   tests/cli/spgist_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/spgist_server.py" "${1:?usage: spgist_server.sh BUILD_DIR}"
