# Sourced by the end-to-end checks that run `vortaq --single`: copies the
# run's test cluster (made by make_test_cluster.sh) to a scratch directory
# that the server may use, and runs the server on it.  Expects $build (the
# build directory) and sets $work (removed at exit), $cluster and a failure
# count; gives
#   single ARGS...         runs `vortaq --single ARGS...` with standard input
#                          from $work/in, standard output in $work/out,
#                          standard error in $work/err, status in $status
#   fail MESSAGE           counts a failure and says why
# Run as root, everything runs as VQ_TEST_USER (the server refuses root).
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
failures=0
as_user=()

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if [ "$(id -u)" -eq 0 ]; then
  [ -n "${VQ_TEST_USER:-}" ] || { echo "FAIL: run as root without VQ_TEST_USER" >&2; exit 1; }
  as_user=(runuser -u "$VQ_TEST_USER" --)
fi

[ -f "$build/test-cluster/VQ_VERSION" ] || { echo "FAIL: no test cluster in $build/test-cluster" >&2; exit 1; }
cluster="$work/cluster"
mkdir -m 700 "$cluster" || exit 1
if [ ${#as_user[@]} -gt 0 ]; then chown "$VQ_TEST_USER" "$cluster" || exit 1; fi
"${as_user[@]}" cp -r "$build/test-cluster/." "$cluster/" || { echo "FAIL: could not copy the test cluster" >&2; exit 1; }
: >"$work/in"
chmod 644 "$work/in"

single() {
  "${as_user[@]}" env -u VQDATA "$build/bin/vortaq" --single "$@" <"$work/in" >"$work/out" 2>"$work/err"
  status=$?
}
