#!/usr/bin/env bash
# Index scans between sessions and across a crash, on a real server over
# TCP, on a copy of the run's test cluster (the cases are in
# index_scan_server.py).
#
#   tests/cli/index_scan_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/index_scan_server.py" "${1:?usage: index_scan_server.sh BUILD_DIR}"
