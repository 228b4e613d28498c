#!/usr/bin/env bash
# End-to-end checks of the regression drivers against stand-in programs: a
# vqterm that echoes its script, a diff that prints nothing, an isolation
# tester and an embedded-SQL test program.  The cases are in vq_regress.py.
#
#   tests/cli/vq_regress.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/vq_regress.py" "${1:?usage: vq_regress.sh BUILD_DIR}"
