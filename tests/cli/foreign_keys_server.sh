#!/usr/bin/env bash
# Foreign keys between sessions and across a crash on a real server over
# TCP, on a copy of the run's test cluster (the cases are in
# foreign_keys_server.py).
#
#   tests/cli/foreign_keys_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/foreign_keys_server.py" "${1:?usage: foreign_keys_server.sh BUILD_DIR}"
