#!/usr/bin/env bash
# A cluster whose WAL segment or control file was cut short refuses to
# start, naming the file and its size (the cases are in
# short_files_server.py).
#
#   tests/cli/short_files_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/short_files_server.py" "${1:?usage: short_files_server.sh BUILD_DIR}"
