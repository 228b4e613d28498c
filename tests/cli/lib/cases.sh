# Sourced by the end-to-end checks that break a copy of some input in one
# place and expect a program to refuse it with a message naming the fault.
# Sets $work (a scratch directory removed at exit) and a failure count, and
# gives:
#   break_copy SOURCE DEST FILE SED-EXPRESSION   copies SOURCE to DEST and
#                                                edits FILE of it (no edit
#                                                for an empty expression)
#   expect_outcome NAME STATUS OUTPUT EXPECTED   EXPECTED empty: STATUS must
#                                                be 0; else nonzero, with
#                                                EXPECTED in OUTPUT
#   finish MESSAGE                               exits 1 after any failure
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

break_copy() {
  rm -rf "$2"
  cp -r "$1" "$2"
  if [ -n "$4" ]; then
    sed -i "$4" "$2/$3"
  fi
}

expect_outcome() {
  if [ -z "$4" ]; then
    [ "$2" -eq 0 ] || { echo "FAIL: $1: $3" >&2; failures=$((failures + 1)); }
  elif [ "$2" -eq 0 ] || ! grep -qF -- "$4" <<<"$3"; then
    echo "FAIL: $1: status $2, output: $3" >&2
    failures=$((failures + 1))
  fi
}

finish() {
  [ $failures -eq 0 ] || exit 1
  echo "$1"
}
