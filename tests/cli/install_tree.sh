#!/usr/bin/env bash
# End-to-end check of the two runnable layouts: the build tree itself
# (programs in <build>/bin beside <build>/share/vortaq) and an installation
# made with "cmake --install --prefix P".  Each program must find its share
# directory by the relocation rule, so that the server started on a
# directory reaches the data-directory checks (past the time-zone
# abbreviation sets it reads at start).
#
#   tests/cli/install_tree.sh BUILD_DIR
#
# The server refuses root: run as root, the server cases run as
# VQ_TEST_USER (and are skipped without it).
set -u

build=$(cd "${1:?usage: install_tree.sh BUILD_DIR}" && pwd) || exit 1
[ -x "$build/bin/vortaq" ] || { echo "FAIL: no executable $build/bin/vortaq" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
trap '[ -n "${VQ_KEEP:-}" ] || rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

prefix="$work/inst"
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  fail "cmake --install failed: $(tail -3 "$work/install.log")"
fi
for f in bin/vortaq share/vortaq/timezonesets/Default share/vortaq/timezone/UTC; do
  [ -e "$prefix/$f" ] || fail "installation lacks $f"
done
# The service utilities, which only installer actions and test drivers
# start, are kept off a user's PATH: libexec/vortaq holds them, bin/ none.
for name in ping runasconf msiaction patchnotice; do
  [ -x "$prefix/libexec/vortaq/$name" ] || fail "installation lacks libexec/vortaq/$name"
  [ -e "$prefix/bin/$name" ] && fail "the installed bin/ holds the service utility $name"
done
chmod -R a+rX "$prefix"

# Everything installed is built by vq_runtime, the target scripts/run.sh
# builds: each program and library of the installation is one of its
# inputs, under the same path below the build tree as below the prefix.
if [ -f "$build/build.ninja" ] && [ -f "$build/install_manifest.txt" ]; then
  ninja -C "$build" -t query vq_runtime >"$work/runtime.query" 2>&1 ||
    fail "ninja -t query vq_runtime: $(tail -2 "$work/runtime.query")"
  awk '/^  input:/ { inputs = 1; next } /^  [a-z]+:/ { inputs = 0 } inputs { print $1 }' \
    "$work/runtime.query" | sort -u >"$work/runtime.inputs"
  [ -s "$work/runtime.inputs" ] || fail "vq_runtime has no inputs"
  while IFS= read -r file; do
    rel=${file#"$prefix"/}
    case "$rel" in
      bin/* | libexec/* | *.so) grep -qxF "$rel" "$work/runtime.inputs" || fail "installed $rel is not built by vq_runtime" ;;
    esac
  done <"$build/install_manifest.txt"
  # The build tree's share directory holds the extensions an installation
  # holds, and no fixture of the tests.
  (cd "$build/share/vortaq/extension" && LC_ALL=C ls) >"$work/ext.build"
  (cd "$prefix/share/vortaq/extension" && LC_ALL=C ls) >"$work/ext.inst"
  cmp -s "$work/ext.build" "$work/ext.inst" ||
    fail "the build tree's extensions differ from the installed ones: $(diff "$work/ext.build" "$work/ext.inst" | head -5)"
fi

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  if [ -z "${VQ_TEST_USER:-}" ]; then
    echo "note: VQ_TEST_USER not set; server cases skipped" >&2
    [ "$failures" -eq 0 ] && exit 0 || exit 1
  fi
  as_user=(runuser -u "$VQ_TEST_USER" --)
fi
as() { "${as_user[@]}" "$@"; }

# A directory that holds a configuration file but is no data directory: the
# server reads its settings (and the abbreviation sets), then refuses the
# directory for its missing version file.
data="$work/data"
mkdir "$data"
touch "$data/vortaq.conf"
[ "${#as_user[@]}" -gt 0 ] && chown -R "$VQ_TEST_USER" "$data"
chmod 700 "$data"

# expect_data_checks DESC PROGRAM: the start reaches the data-directory checks.
expect_data_checks() {
  local desc=$1 prog=$2 status
  (cd "$work" && as env -u VQDATA "$prog" -D "$data" >"$work/out" 2>"$work/err" </dev/null)
  status=$?
  printf 'FATAL:  "%s" is not a valid data directory\nDETAIL:  File "%s/VQ_VERSION" is missing.\n' \
    "$data" "$data" >"$work/want"
  [ "$status" -eq 1 ] || fail "$desc: exit status $status, expected 1"
  cmp -s "$work/err" "$work/want" || fail "$desc: standard error differs: $(head -2 "$work/err")"
}

# listing PROGRAM OUT: the program's --describe-config listing.
listing() {
  (cd "$work" && as env -u VQDATA "$1" --describe-config >"$2" 2>&1 </dev/null) ||
    fail "$1 --describe-config failed: $(head -2 "$2")"
}

expect_data_checks "installed program" "$prefix/bin/vortaq"
listing "$prefix/bin/vortaq" "$work/inst.cfg"
[ -s "$work/inst.cfg" ] || fail "installed listing is empty"
if as test -x "$build/bin/vortaq" && as test -r "$build/share/vortaq/timezonesets/Default"; then
  expect_data_checks "build-tree program" "$build/bin/vortaq"
  # The installed program lists exactly the settings the build tree's does.
  listing "$build/bin/vortaq" "$work/build.cfg"
  cmp -s "$work/inst.cfg" "$work/build.cfg" || fail "installed and build-tree listings differ"
else
  echo "note: the build tree is not readable by the server's user; build-tree cases skipped" >&2
fi

# Every installed program starts from its prefix: --version, or --help for
# those without one, exits 0 and says something.  The service utilities
# have neither; each is run without arguments (or, for patchnotice, with
# its missing Java runtime) and must print its own text, which it does only
# once the loader found every library it needs.
own_text() {
  case "$1" in
    ping) echo "Kills a process with the given pid." ;;
    wqcat) echo "usage: wqcat" ;;
    patchnotice) echo "Failed to launch" ;;
    runasconf) echo "" ;;
    *) return 1 ;;
  esac
}
for prog in "$prefix"/bin/* "$prefix"/libexec/vortaq/*; do
  name=$(basename "$prog")
  if want=$(own_text "$name"); then
    (cd "$work" && as "$prog" >"$work/out" 2>&1 </dev/null)
    status=$?
    # 126 and 127: not run; 129 to 192: killed by a signal.
    if [ "$status" -eq 126 ] || [ "$status" -eq 127 ] || { [ "$status" -gt 128 ] && [ "$status" -le 192 ]; } ||
       grep -q "error while loading shared libraries" "$work/out" ||
       { [ -n "$want" ] && ! grep -qF -- "$want" "$work/out"; }; then
      fail "installed $name does not start (status $status): $(head -3 "$work/out")"
    fi
  elif ! (cd "$work" && as "$prog" --version >"$work/out" 2>&1 </dev/null) || [ ! -s "$work/out" ]; then
    if ! (cd "$work" && as "$prog" --help >"$work/out" 2>&1 </dev/null) || [ ! -s "$work/out" ]; then
      fail "installed $name does not start: $(head -3 "$work/out")"
    fi
  fi
done

# Every other installed program's --help exits 0 and names the program
# (as a word, and never "(null)" for a name not known yet).
for prog in "$prefix"/bin/*; do
  name=$(basename "$prog")
  own_text "$name" >/dev/null && continue
  if ! (cd "$work" && as "$prog" --help >"$work/out" 2>&1 </dev/null) ||
     ! grep -qwF -- "$name" "$work/out" || grep -qF "(null)" "$work/out"; then
    fail "installed $name --help does not name it: $(head -3 "$work/out")"
  fi
done

# Every installed library loads: the server's modules into a server run
# from the prefix on a cluster its vq_mkcluster made, the others (the
# installer's and the JVM's libraries) into a process of their own.
# A sanitizer build's libraries load only into a process whose sanitizer
# run-time came first: the plain build checks them.
sanitized=no
grep -q '^VQ_SANITIZE:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null && sanitized=yes
for lib in $(find "$prefix/lib/vortaq" -mindepth 2 -name '*.so'); do
  [ "$sanitized" = yes ] && break
  as python3 -c 'import ctypes, sys; ctypes.CDLL(sys.argv[1])' "$lib" >"$work/out" 2>&1 ||
    fail "installed $(basename "$lib") does not load: $(head -2 "$work/out")"
done
# The cluster and the server's log in a directory of the server's account.
mkdir "$work/srv"
[ "${#as_user[@]}" -gt 0 ] && chown "$VQ_TEST_USER" "$work/srv"
cluster="$work/srv/cluster"
as mkdir "$cluster"
if ! (cd "$work" && as "$prefix/bin/vq_mkcluster" -D "$cluster" --no-locale -U vqsuper --nosync >"$work/mk.log" 2>&1); then
  fail "installed vq_mkcluster failed: $(tail -3 "$work/mk.log")"
else
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  if ! (cd "$work" && as "$prefix/bin/vq_ctl" start -w -t "$(awk -v s="${VQ_TEST_TIME_SCALE:-1}" 'BEGIN { print int(60 * s) }')" \
          -D "$cluster" -l "$work/srv/server.log" -o "-p $port" >"$work/ctl.log" 2>&1); then
    fail "the installed server did not start: $(tail -3 "$work/ctl.log") $(tail -3 "$work/srv/server.log" 2>/dev/null)"
  else
    for lib in "$prefix"/lib/vortaq/*.so; do
      name=$(basename "$lib" .so)
      out=$(cd "$work" && as "$prefix/bin/vqterm" -X -q -h 127.0.0.1 -p "$port" -U vqsuper -d template1 \
              -v ON_ERROR_STOP=1 -c "LOAD '\$libdir/$name'" 2>&1) || fail "LOAD of $name: $out"
    done
    out=$(cd "$work" && as "$prefix/bin/vqterm" -X -q -At -h 127.0.0.1 -p "$port" -U vqsuper -d template1 \
            -c "SELECT name FROM vq_available_extensions() ORDER BY 1" 2>&1)
    [ "$out" = "$(sed -n 's/\.control$//p' "$work/ext.inst")" ] ||
      fail "the installed server's extensions: $out"
    (cd "$work" && as "$prefix/bin/vq_ctl" stop -m fast -D "$cluster" >>"$work/ctl.log" 2>&1) ||
      fail "the installed server did not stop: $(tail -3 "$work/ctl.log")"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "install tree: $failures check(s) failed" >&2
  exit 1
fi
echo "install tree: all checks passed"
