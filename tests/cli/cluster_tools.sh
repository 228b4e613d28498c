#!/usr/bin/env bash
# The cluster tools vq_upgrade relies on, end to end: vq_controldata,
# vq_resetxlog, vq_vacuumall and the vq_upgrade_support module, on copies of
# the run's test cluster and a cluster made by vq_mkcluster, with servers on
# loopback ports (the cases are in cluster_tools.py).
#
#   tests/cli/cluster_tools.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/cluster_tools.py" "${1:?usage: cluster_tools.sh BUILD_DIR}"
