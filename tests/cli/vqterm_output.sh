#!/usr/bin/env bash
# The terminal's function source commands, output formats, help texts,
# large-object commands and pager against a real server; the cases are in
# vqterm_output.py.
#
#   tests/cli/vqterm_output.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vqterm_output.py" "${1:?usage: vqterm_output.sh BUILD_DIR}"
