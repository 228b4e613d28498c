#!/usr/bin/env bash
# Stops inside serpent3's server calls and at Python's recursion limit, a
# generator over a cursor resumed later, a half-closed client and objects
# dropped on Python threads, on a real server over TCP (the cases are in
# serpent_stops.py).
#
#   tests/cli/serpent_stops.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/serpent_stops.py" "${1:?usage: serpent_stops.sh BUILD_DIR}"
