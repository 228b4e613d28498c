#!/usr/bin/env bash
# docs/provisional.md and the stand-in markers of src/ agree (this tree),
# and the check fails when one side loses or changes an entry alone, or
# when an entry's blocker is defined outside every stand-in: each case
# copies the fixture tree, changes one thing and expects the checker to
# fail with a message naming it (or, for an empty expectation, to pass);
# the unchanged copy must pass.
#
#   tests/cli/provisional.sh BUILD_DIR
set -u

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
checker="$top/scripts/check_provisional.py"
fixture="$here/fixtures/provisional"
. "$here/lib/cases.sh"

# expect NAME ROOT EXPECTED-TEXT (empty: the check must pass)
expect() {
  out=$(python3 "$checker" "$2" 2>&1)
  expect_outcome "$1" $? "$out" "$3"
}

# run_case NAME FILE SED-EXPRESSION EXPECTED-TEXT
run_case() {
  break_copy "$fixture" "$work/tree" "$2" "$3"
  expect "$1" "$work/tree" "$4"
}

expect "this tree" "$top" ""
run_case "unchanged fixture" docs/provisional.md "" ""
run_case "one of two markers removed" src/sub/b.py '/stand-in \[beta-two\]/d' ""
run_case "marker removed" src/a.cpp '/stand-in \[alpha\]/d' "entry [alpha] has no marker"
run_case "trailing marker removed" src/sub/b.py 's/  # stand-in \[gamma\].*//' \
  "entry [gamma] has no marker"
run_case "entry removed" docs/provisional.md '/^- \[alpha\]/d' "marker [alpha] has no entry"
run_case "marker names another subsystem" src/a.cpp 's/\[alpha\] until the alpha layer/[alpha] until the beta layer/' \
  "says until the beta layer"
run_case "key names two entries" docs/provisional.md 's/^- \[gamma\]/- [alpha]/' "names two entries"
run_case "entry without a key" docs/provisional.md 's/^- \[gamma\] until the alpha layer (blocker: gamma_registry): /- /' \
  "entry has no key"
run_case "entry over two lines" docs/provisional.md 's/^\(- \[gamma\].*\)$/\1\n  more text/' \
  "an entry is one line"
run_case "malformed marker" src/a.cpp 's/\[alpha\] until the alpha layer/[alpha] for the alpha layer/' \
  "malformed marker"
run_case "entry without a blocker" docs/provisional.md 's/ (blocker: alpha_store)//' "entry has no blocker"

# The blocker defined outside the stand-ins, in each form of definition.
landed="entry [alpha] waits for alpha_store, which is now defined at src/a.cpp:"
run_case "blocker defined as a function" src/a.cpp '$s/$/\nint\nalpha_store(int value)\n{\n\treturn value;\n}/' "$landed"
run_case "blocker defined right after the stand-in" src/a.cpp '0,/^}/s//}\nint alpha_store(int v) { return v; }/' \
  "${landed}12"
run_case "blocker defined as a variable" src/a.cpp '$s/$/\nint\t\talpha_store = 1;/' "$landed"
run_case "blocker defined as a type" src/a.cpp '$s/$/\nstruct alpha_store\n{\n\tint\t\tx;\n};/' "$landed"
run_case "blocker defined as a macro" src/a.cpp '$s/$/\n#define alpha_store(v) (v)/' "$landed"
run_case "blocker defined in Python" src/sub/b.py '$s/$/\ndef gamma_registry():\n    pass/' \
  "entry [gamma] waits for gamma_registry, which is now defined at src/sub/b.py:"
run_case "blocker defined by another stand-in" src/a.cpp \
  '$s/$/\nint alpha_store = 0;  \/\/ stand-in [beta-two] until the beta layer/' ""
run_case "blocker declared again" src/a.cpp '$s/$/\nint alpha_store(int value);/' ""

finish "provisional checks passed"
