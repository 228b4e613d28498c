#!/usr/bin/env bash
# End-to-end checks of the checkpointer, the background writer, the WAL
# writer and the WAL archiver against servers on copies of the run's test
# cluster.  The cases are in aux_processes.py.
#
#   tests/cli/aux_processes.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/aux_processes.py" "${1:?usage: aux_processes.sh BUILD_DIR}"
