#!/usr/bin/env bash
# Makes the cluster that the tests of one run share: BUILD_DIR/test-cluster,
# created afresh by vq_mkcluster (no locale, superuser "vqsuper", no flush
# to disk).  The CTest fixture cluster_template1 runs this before the tests
# that need the cluster; those tests copy it before they change anything.
#
#   tests/cli/lib/make_test_cluster.sh BUILD_DIR
#
# Run as root, the cluster is made by (and belongs to) VQ_TEST_USER, since
# the programs refuse root.  Exits 1 on any failure.
set -u

build=$(cd "${1:?usage: make_test_cluster.sh BUILD_DIR}" && pwd) || exit 1
dir="$build/test-cluster"
as_user=()

rm -rf "$dir"
if [ "$(id -u)" -eq 0 ]; then
  [ -n "${VQ_TEST_USER:-}" ] || { echo "FAIL: run as root without VQ_TEST_USER" >&2; exit 1; }
  as_user=(runuser -u "$VQ_TEST_USER" --)
  mkdir -m 700 "$dir" && chown "$VQ_TEST_USER" "$dir" || exit 1
fi

log="$build/test-cluster.log"
"${as_user[@]}" env -u VQDATA "$build/bin/vq_mkcluster" -D "$dir" --no-locale -U vqsuper --nosync \
  >"$log" 2>&1 </dev/null
status=$?
if [ "$status" -ne 0 ]; then
  cat "$log" >&2
  rm -rf "$dir"
  echo "FAIL: vq_mkcluster exited with status $status" >&2
  exit 1
fi
echo "test cluster ready in $dir"
