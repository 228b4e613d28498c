#!/usr/bin/env bash
# The patch-notice launcher installed in a temporary product tree, with a
# fake Java runtime that records its arguments, working directory and open
# descriptors: the tool's arguments arrive exactly as given, its exit status
# is not the launcher's, and a missing bundled runtime is a launch error
# even when a "java" is on the search path.
#
#   tests/cli/patchnotice.sh BUILD_DIR
set -u

build=$(cd "${1:?usage: patchnotice.sh BUILD_DIR}" && pwd) || exit 1
launcher="$build/libexec/vortaq/patchnotice"
[ -x "$launcher" ] || { echo "FAIL: no executable $launcher" >&2; exit 1; }

work=$(realpath "$(mktemp -d)")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

tools="$work/product/tools/patchnotice"
runtime="$work/product/framework/runtime/jre/bin"
java="$runtime/java"
jar="$tools/patchNoticeApp.jar"
mkdir -p "$tools" "$runtime" "$work/path"
cp "$launcher" "$tools/patchnotice"
# The fake runtime: its argument vector NUL-separated, its working
# directory, and whether descriptor 5 reached it.
cat >"$java" <<FAKE
#!/bin/sh
printf '%s\0' "\$0" "\$@" >"$work/argv"
pwd >"$work/cwd"
if [ -e /proc/\$\$/fd/5 ]; then echo open; else echo closed; fi >"$work/fd5"
exit 7
FAKE
chmod 755 "$java"
# A java on the search path, which must never be started.
printf '#!/bin/sh\ntouch "%s/path-java-ran"\n' "$work" >"$work/path/java"
chmod 755 "$work/path/java"

# launch ARGS...: the installed launcher, its output in $work/out, its status in $status.
launch() {
  rm -f "$work/argv" "$work/cwd" "$work/fd5"
  PATH="$work/path:$PATH" "$tools/patchnotice" "$@" >"$work/out" 2>"$work/err" 5>/dev/null </dev/null
  status=$?
}

# expect_argv DESC ARGS...: the runtime was started with exactly ARGS.
expect_argv() {
  local desc=$1
  shift
  printf '%s\0' "$@" >"$work/want"
  cmp -s "$work/argv" "$work/want" || fail "$desc: arguments $(tr '\0' '|' <"$work/argv" 2>/dev/null)"
}

launch "two words" '"quoted"' '' 'back\slash' --x=1
[ "$status" -eq 0 ] || fail "arguments: status $status (the tool's 7 is not the launcher's)"
expect_argv "arguments" "$java" -jar "$jar" "two words" '"quoted"' '' 'back\slash' --x=1
[ "$(cat "$work/cwd" 2>/dev/null)" = "$tools" ] || fail "working directory: $(cat "$work/cwd" 2>/dev/null)"
[ "$(cat "$work/fd5" 2>/dev/null)" = closed ] || fail "a descriptor of the launcher reached the tool"
[ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "arguments: output $(cat "$work/out" "$work/err")"

launch
[ "$status" -eq 0 ] || fail "no arguments: status $status"
expect_argv "no arguments" "$java" -jar "$jar"

# expect_launch_error DESC ERRNO: status 1, the message, and no runtime started.
expect_launch_error() {
  launch -x "a b"
  [ "$status" -eq 1 ] || fail "$1: status $status"
  printf 'Error (%d): Failed to launch %s "%s" -jar "%s" -x a b.\n' "$2" "$java" "$java" "$jar" >"$work/want"
  cmp -s "$work/out" "$work/want" || fail "$1: output $(cat "$work/out")"
  [ ! -e "$work/argv" ] && [ ! -e "$work/path-java-ran" ] || fail "$1: a runtime was started"
}

mv "$java" "$work/java.saved"
expect_launch_error "missing runtime" 2
mkdir "$java"
expect_launch_error "runtime path is a directory" 13
rmdir "$java"
mv "$work/java.saved" "$java"
chmod 644 "$java"
expect_launch_error "runtime not executable" 13

[ $failures -eq 0 ] || exit 1
echo "patchnotice: all cases passed"
