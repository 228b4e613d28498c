#!/usr/bin/env bash
# vq_dump's catalog side end to end over TCP, on a copy of the run's test
# cluster and against the scripted fake server (the cases are in
# vq_dump_catalog_server.py).
#
#   tests/cli/vq_dump_catalog_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_dump_catalog_server.py" "${1:?usage: vq_dump_catalog_server.sh BUILD_DIR}"
