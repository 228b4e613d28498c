#!/usr/bin/env bash
# Configures and builds one build tree:
#   scripts/build.sh BUILD_DIR [cmake options...]
# VQ_JOBS sets the number of parallel build jobs (default: the number of
# cores); VQ_TARGETS the targets to build (default: all).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$top/build"}
shift || true
jobs=${VQ_JOBS:-$(nproc)}
cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
# shellcheck disable=SC2086
cmake --build "$dir" -j "$jobs" ${VQ_TARGETS:+--target $VQ_TARGETS}
