#!/usr/bin/env bash
# The terminal's backslash commands against real servers: -P, prompts on a
# pseudo-terminal, the connection commands under md5 authentication, \copy
# and the order of output and error lines; the cases are in
# vqterm_commands.py.
#
#   tests/cli/vqterm_commands.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vqterm_commands.py" "${1:?usage: vqterm_commands.sh BUILD_DIR}"
