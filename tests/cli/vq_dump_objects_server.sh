#!/usr/bin/env bash
# vq_dump's writers of text-search objects, foreign data, the database and
# large objects against real servers over TCP (the cases are in
# vq_dump_objects_server.py).
#
#   tests/cli/vq_dump_objects_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_dump_objects_server.py" "${1:?usage: vq_dump_objects_server.sh BUILD_DIR}"
