#!/usr/bin/env bash
# vq_dump end to end over TCP: its command line, its session on every server
# version (the older ones scripted), and the snapshot of a dump on a copy of
# the run's test cluster (the cases are in vq_dump_program.py).
#
#   tests/cli/vq_dump_program.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_dump_program.py" "${1:?usage: vq_dump_program.sh BUILD_DIR}"
