#!/usr/bin/env bash
# The directory and tar archive formats and the restore of large objects,
# end to end over TCP on a copy of the run's test cluster (the cases are in
# vq_dump_formats_server.py).
#
#   tests/cli/vq_dump_formats_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_dump_formats_server.py" "${1:?usage: vq_dump_formats_server.sh BUILD_DIR}"
