#!/usr/bin/env bash
# vq_upgrade end to end over TCP, on fresh clusters made by vq_mkcluster
# (the cases are in vq_upgrade.py).
#
#   tests/cli/vq_upgrade.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_upgrade.py" "${1:?usage: vq_upgrade.sh BUILD_DIR}"
