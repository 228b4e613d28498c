#!/usr/bin/env bash
# Prepared transactions on real servers over TCP, on copies of the run's
# test cluster: crashes, sessions, refusals and pause points (the cases are
# in twophase_server.py).
#
#   tests/cli/twophase_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/twophase_server.py" "${1:?usage: twophase_server.sh BUILD_DIR}"
