#!/usr/bin/env bash
# The installer action libraries run one action at a time by msiaction, over
# the fake computer (the cases are in installer_actions.py).
#
#   tests/cli/installer_actions.sh BUILD_DIR [--update]
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/installer_actions.py" "${1:?usage: installer_actions.sh BUILD_DIR}" "${@:2}"
