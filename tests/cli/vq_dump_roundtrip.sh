#!/usr/bin/env bash
# vq_dump end to end over TCP on a copy of the run's test cluster: round trips
# of a database with one object of each kind through vqterm and vq_restore,
# the texts of some items, and the snapshot of a dump (the cases are in
# vq_dump_roundtrip.py).
#
#   tests/cli/vq_dump_roundtrip.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_dump_roundtrip.py" "${1:?usage: vq_dump_roundtrip.sh BUILD_DIR}"
