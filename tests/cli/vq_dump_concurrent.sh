#!/usr/bin/env bash
# vq_dump while another session changes what it dumps, over TCP on a copy of
# the run's test cluster (the cases are in vq_dump_concurrent.py).
#
#   tests/cli/vq_dump_concurrent.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_dump_concurrent.py" "${1:?usage: vq_dump_concurrent.sh BUILD_DIR}"
