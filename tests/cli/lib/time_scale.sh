# Sourced by the end-to-end checks that wait for something: `scaled N`
# prints N times VQ_TEST_TIME_SCALE (a number >= 1, default 1; the factor
# every wait of the tests is stretched by on a loaded machine), rounded up.
scaled() {
  awk -v n="$1" -v s="${VQ_TEST_TIME_SCALE:-1}" 'BEGIN {
    if (s !~ /^[0-9]+(\.[0-9]*)?$/ || s < 1) s = 1
    t = n * s; printf "%d\n", (t == int(t)) ? t : int(t) + 1 }'
}
