#!/usr/bin/env bash
# vq_dump's writers of schemas, extensions, types, routines, operators,
# casts, languages and collations over a real server (the cases are in
# vq_dump_types_server.py).
#
#   tests/cli/vq_dump_types_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_dump_types_server.py" "${1:?usage: vq_dump_types_server.sh BUILD_DIR}"
