# Sourced, after cases.sh, by the end-to-end checks of a script that checks
# a source tree (scripts/check_*.py ROOT): set $checker (the script) and
# $fixture (a small tree it passes) first.  Gives:
#   expect NAME ROOT EXPECTED-TEXT              runs the checker on ROOT;
#                                               EXPECTED empty: it must pass
#   run_case NAME FILE SED-EXPRESSION EXPECTED  the same on a copy of the
#                                               fixture with FILE edited

expect() {
  out=$(python3 "$checker" "$2" 2>&1)
  expect_outcome "$1" $? "$out" "$3"
}

run_case() {
  break_copy "$fixture" "$work/tree" "$2" "$3"
  expect "$1" "$work/tree" "$4"
}
