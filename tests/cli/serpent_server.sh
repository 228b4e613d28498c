#!/usr/bin/env bash
# serp.Fatal and cancel requests of the Python language on a real server
# over TCP (the cases are in serpent_server.py).
#
#   tests/cli/serpent_server.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/serpent_server.py" "${1:?usage: serpent_server.sh BUILD_DIR}"
