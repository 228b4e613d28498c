#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the normal build (build/) with all unit and end-to-end tests;
#   2. a sanitizer build (build-asan/, clang with ASan + UBSan) of the same tests.
# Server processes refuse to run as root; when run as root, the tests use an
# unprivileged account (vqtest) created here when missing.  VQ_JOBS sets the
# number of parallel build and test jobs (default: the number of cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/install-deps.sh

if [ "$(id -u)" -eq 0 ]; then
  id vqtest >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin vqtest
  export VQ_TEST_USER=vqtest
fi

jobs=${VQ_JOBS:-$(nproc)}

echo "== build (RelWithDebInfo) =="
scripts/build.sh "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ_WERROR=ON
echo "== tests =="
ctest --test-dir "$top/build" --output-on-failure -j "$jobs" --timeout 300

echo "== sanitizer build (clang, ASan + UBSan) =="
scripts/build.sh "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVQ_SANITIZE=ON -DVQ_BENCH=OFF -DVQ_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
echo "== sanitizer tests =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs" --timeout 600

echo "all tests passed"
