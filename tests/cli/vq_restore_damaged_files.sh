#!/usr/bin/env bash
# vq_restore of damaged tar and custom archives, over TCP on a copy of the
# run's test cluster (the cases are in vq_restore_damaged_files.py).
#
#   tests/cli/vq_restore_damaged_files.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_restore_damaged_files.py" "${1:?usage: vq_restore_damaged_files.sh BUILD_DIR}"
