#!/usr/bin/env bash
# End-to-end checks of table creation, DROP and TRUNCATE against a server
# on a copy of the run's test cluster: files and catalog rows left behind,
# two sessions (another's temporary table, DROP INDEX CONCURRENTLY waiting)
# and a crash with committed and open work.  The cases are in
# relation_files.py.
#
#   tests/cli/relation_files.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/relation_files.py" "${1:?usage: relation_files.sh BUILD_DIR}"
