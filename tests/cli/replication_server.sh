#!/usr/bin/env bash
# Replication connections on real servers over TCP, on copies of the run's
# test cluster: the commands, access, streaming, time-outs, shutdown and
# base backups (the cases are in replication_server.py).
#
#   tests/cli/replication_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/replication_server.py" "${1:?usage: replication_server.sh BUILD_DIR}"
