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

# Every wait of the tests and ctest's limit per test are stretched by
# VQ_TEST_TIME_SCALE (a number >= 1).  Unless the caller set it, it follows
# the machine's load against its cores, measured when the tests start:
# 1 + load / cores (the larger of the 1- and 5-minute averages), at most 10.
caller_scale=${VQ_TEST_TIME_SCALE:-}
if [ -n "$caller_scale" ] && ! { [[ "$caller_scale" =~ ^[0-9]+(\.[0-9]*)?$ ]] &&
                                  awk -v s="$caller_scale" 'BEGIN { exit !(s >= 1) }'; }; then
  echo "VQ_TEST_TIME_SCALE=\"$caller_scale\" is not a number >= 1" >&2
  exit 2
fi
set_time_scale() {
  if [ -n "$caller_scale" ]; then
    VQ_TEST_TIME_SCALE=$caller_scale
  else
    VQ_TEST_TIME_SCALE=$(awk -v cores="$(nproc)" '{ load = $1 > $2 ? $1 : $2;
      s = 1 + load / cores; if (s > 10) s = 10; printf "%.1f\n", s }' /proc/loadavg)
  fi
  export VQ_TEST_TIME_SCALE
}
# A limit of base seconds, scaled and rounded up.
scaled_timeout() {
  awk -v base="$1" -v s="$VQ_TEST_TIME_SCALE" 'BEGIN { if (s < 1) s = 1; t = base * s;
    printf "%d\n", (t == int(t)) ? t : int(t) + 1 }'
}

echo "== build (RelWithDebInfo) =="
. "$top/scripts/build_options.sh"
scripts/build.sh "$top/build" "${vq_build_options[@]}"
set_time_scale
echo "== tests (waits scaled by $VQ_TEST_TIME_SCALE) =="
ctest --test-dir "$top/build" --output-on-failure -j "$jobs" --timeout "$(scaled_timeout 300)"

echo "== sanitizer build (clang, ASan + UBSan) =="
scripts/build.sh "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVQ_SANITIZE=ON -DVQ_BENCH=OFF -DVQ_WERROR=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
set_time_scale
echo "== sanitizer tests (waits scaled by $VQ_TEST_TIME_SCALE) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs" --timeout "$(scaled_timeout 600)"

echo "all tests passed"
