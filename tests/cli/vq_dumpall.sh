#!/usr/bin/env bash
# vq_dumpall end to end over TCP, on a copy of the run's test cluster and a
# fresh cluster made by vq_mkcluster (the cases are in vq_dumpall.py).
#
#   tests/cli/vq_dumpall.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_dumpall.py" "${1:?usage: vq_dumpall.sh BUILD_DIR}"
