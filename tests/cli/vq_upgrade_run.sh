#!/usr/bin/env bash
# Whole upgrades by vq_upgrade in copy and link mode, and a run killed
# during the schema restore (the cases are in vq_upgrade_run.py).
#
#   tests/cli/vq_upgrade_run.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_upgrade_run.py" "${1:?usage: vq_upgrade_run.sh BUILD_DIR}"
