#!/usr/bin/env bash
# vq_restore -j and vq_dump -j end to end over TCP, on a copy of the run's
# test cluster (the cases are in vq_restore_parallel.py).
#
#   tests/cli/vq_restore_parallel.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_restore_parallel.py" "${1:?usage: vq_restore_parallel.sh BUILD_DIR}"
