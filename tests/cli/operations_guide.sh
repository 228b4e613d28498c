#!/usr/bin/env bash
# The operator's guide (docs/operations.md) run as written: every recipe
# block, in order, on clusters of a temporary directory (the steps are in
# operations_guide.py).
#
#   tests/cli/operations_guide.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/operations_guide.py" "${1:?usage: operations_guide.sh BUILD_DIR}"
