#!/usr/bin/env bash
# End-to-end checks of temporary tables with out-of-line values against a
# server on a copy of the run's test cluster: another session's view of
# them, their removal at session end, and what a killed session or server
# leaves behind.  The cases are in temp_tables_server.py.
#
#   tests/cli/temp_tables_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/temp_tables_server.py" "${1:?usage: temp_tables_server.sh BUILD_DIR}"
