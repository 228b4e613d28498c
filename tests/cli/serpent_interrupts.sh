#!/usr/bin/env bash
# Python code that catches its interrupt or runs in the conversion of its
# result, and Python threads calling the serp module, on a real server over
# TCP (the cases are in serpent_interrupts.py).
#
#   tests/cli/serpent_interrupts.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/serpent_interrupts.py" "${1:?usage: serpent_interrupts.sh BUILD_DIR}"
