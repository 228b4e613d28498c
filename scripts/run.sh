#!/usr/bin/env bash
# Installs what is missing, builds, and runs the deepest thing that runs so
# far: the server program's informational modes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build"
"$top/build/bin/vortaq" --version
"$top/build/bin/vortaq" --help
