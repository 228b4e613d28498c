#!/usr/bin/env bash
# CREATE DATABASE on a real server over TCP, on a copy of the run's test
# cluster (the cases are in create_database.py).
#
#   tests/cli/create_database.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/create_database.py" "${1:?usage: create_database.sh BUILD_DIR}"
