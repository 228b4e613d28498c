#!/usr/bin/env bash
# The databases of a cluster made by vq_mkcluster, on a real server over
# TCP, on a copy of the run's test cluster (the cases are in
# mkcluster_server.py).
#
#   tests/cli/mkcluster_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/mkcluster_server.py" "${1:?usage: mkcluster_server.sh BUILD_DIR}"
