#!/usr/bin/env bash
# The terminal's describe commands: the catalog queries of every listing per
# server version band against the fake server, and the listings, details,
# roles and privileges against a real server; the cases are in
# vqterm_describe.py.
#
#   tests/cli/vqterm_describe.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vqterm_describe.py" "${1:?usage: vqterm_describe.sh BUILD_DIR}"
