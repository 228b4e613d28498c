#!/usr/bin/env bash
# The client library and wqcat against the real server over TCP, on copies
# of the run's test cluster (the cases are in libwq_server.py).
#
#   tests/cli/libwq_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/libwq_server.py" "${1:?usage: libwq_server.sh BUILD_DIR}"
