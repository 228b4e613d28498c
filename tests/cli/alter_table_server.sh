#!/usr/bin/env bash
# End-to-end checks of ALTER TABLE against a server on a copy of the run's
# test cluster: a rewrite across a crash (committed and open), and the move
# of a table to another tablespace, by block copy and by rewrite, across a
# crash too.  The cases are in alter_table_server.py.
#
#   tests/cli/alter_table_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/alter_table_server.py" "${1:?usage: alter_table_server.sh BUILD_DIR}"
