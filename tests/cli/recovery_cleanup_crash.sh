#!/usr/bin/env bash
# The end of recovery with relations whose creating transactions never
# committed: no file leaked across checkpoints and crashes (also on a
# promoted standby), and an incomplete GIN split in a removed file never
# stops the start (the cases are in recovery_cleanup_crash.py).
#
#   tests/cli/recovery_cleanup_crash.sh BUILD_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/recovery_cleanup_crash.py" "${1:?usage: recovery_cleanup_crash.sh BUILD_DIR}"
