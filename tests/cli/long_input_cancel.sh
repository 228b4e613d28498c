#!/usr/bin/env bash
# Text search, geometry and array routines whose work grows with their input
# answer a statement timeout and a cancel request within seconds, on a real
# server over TCP (the cases are in long_input_cancel.py).
#
#   tests/cli/long_input_cancel.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/long_input_cancel.py" "${1:?usage: long_input_cancel.sh BUILD_DIR}"
