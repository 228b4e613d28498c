#!/usr/bin/env bash
# The terminal vqterm end to end: its command line, one SQL string, scripts,
# a console session under a pseudo-terminal and the password prompt.  The
# cases are in vqterm_session.py.
#
#   tests/cli/vqterm_session.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vqterm_session.py" "${1:?usage: vqterm_session.sh BUILD_DIR}"
