#!/usr/bin/env bash
# Each kept answer hears the catalog changes its row of the kept answers'
# table names and no others, over TCP with two sessions, on a copy of the
# run's test cluster (the cases are in kept_answers_server.py).
#
#   tests/cli/kept_answers_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/kept_answers_server.py" "${1:?usage: kept_answers_server.sh BUILD_DIR}"
