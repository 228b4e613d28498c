#!/usr/bin/env bash
# Installs what is missing, builds the runtime (the target vq_runtime: every
# program, module and share file an installation holds; when something
# changed), creates a cluster in the build
# tree when there is none, starts the server on it (over TCP on localhost,
# the cluster's port, 5432 unless its vortaq.conf says otherwise), opens the
# terminal vqterm on the database "vortaq" and, when the terminal exits
# (\q), stops the server with a fast shutdown:
#
#   scripts/run.sh [DATADIR]        (default: build/vqdata)
#
# This script's own reports, the build's one-line progress and the cluster
# creation go to standard error, the build log to build/build.log and the
# server's log to build/vqserver.log.  VQ_JOBS sets the number of parallel
# build jobs (default: the number of cores); VQ_BUILD_DIR another build tree
# than build/ (one configured already, as the tests run it in theirs).  A
# build tree run.sh configures gets the options of the test command
# (scripts/build_options.sh), so that the test command rebuilds nothing.
#
# The server answering on the port must be the one started here: when
# another server holds the port (another cluster, an installed copy), the
# script stops with the server's messages, names the port and how to choose
# another, and ends with status 1 without opening the terminal; so it does
# when a program holds the port that answers no terminal.  When the
# cluster's own server runs already (another run.sh, vq_ctl), it says so and
# how to reach it, and ends with status 1.  The script's own check that the
# server answers ignores the user's VQ* variables and is bounded in time;
# when it fails, the script says what the check got.
#
# The programs refuse to run as root; run as root, the cluster belongs to,
# and the server runs as, the unprivileged account vqtest (created when
# missing), as in the test command.
#
# A step that ends with the server's "... is not available yet" has reached
# the deepest point that runs today, and the script says so and ends with
# status 0; any other failure ends it with the failing program's status.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-"$top/build/vqdata"}
case "$data" in /*) ;; *) data="$PWD/$data" ;; esac
build=${VQ_BUILD_DIR:-"$top/build"}
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
log="$build/build.log"
jobs=${VQ_JOBS:-$(nproc)}

"$top/scripts/install-deps.sh" >&2

# build_runtime: builds the target vq_runtime, with one line of progress on
# standard error and the log in $log; says nothing when all is up to date,
# and then leaves the log of the last build that did something in place.
build_runtime() {
  mkdir -p "$build"
  local newlog="$log.new"
  : >"$newlog"
  if [ ! -f "$build/build.ninja" ]; then
    . "$top/scripts/build_options.sh"
    if ! cmake -S "$top" -B "$build" -G Ninja "${vq_build_options[@]}" >>"$newlog" 2>&1; then
      mv "$newlog" "$log"
      tail -n 30 "$log" >&2
      echo "run.sh: configuring the build tree failed; the whole log is $log" >&2
      exit 1
    fi
  fi
  local what="run.sh: building the programs and modules with $jobs jobs (log: $log)"
  local started=$SECONDS status
  set +e
  ninja -C "$build" -j "$jobs" vq_runtime 2>&1 | tee -a "$newlog" | {
    shown=no
    last=
    total=0
    while IFS= read -r line; do
      case "$line" in
        "["*"/"*"] Re-checking globbed"* | "["*"/"*"] Re-running CMake"*) ;;
        "["*"/"*"]"*)
          last=${line%%]*}]
          total=${last#*/}
          total=${total%]}
          if [ -t 2 ]; then
            printf '\r%s %s' "$what" "$last" >&2
            shown=yes
          elif [ "$shown" = no ]; then
            echo "$what" >&2
            shown=yes
          fi ;;
      esac
    done
    if [ "$shown" = yes ]; then
      [ -t 2 ] && printf '\n' >&2
      echo "run.sh: build done, $total steps in $((SECONDS - started)) s" >&2
    fi
  }
  status=${PIPESTATUS[0]}
  set -e
  # ninja's "no work to do" (after its check of the globbed directories)
  # is not worth a log of its own.
  if [ "$status" -ne 0 ] || grep -q -v -E '^(ninja: |\[[0-9]+/[0-9]+\] Re-checking globbed)' "$newlog"; then
    mv "$newlog" "$log"
  else
    rm -f "$newlog"
  fi
  if [ "$status" -ne 0 ]; then
    grep -A 20 -m 5 '^FAILED' "$log" >&2 || tail -n 30 "$log" >&2
    echo "run.sh: the build failed; the whole log is $log" >&2
    exit "$status"
  fi
}
build_runtime

bin="$build/bin"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  id vqtest >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin vqtest
  as_user=(runuser -u vqtest --)
  if ! "${as_user[@]}" test -x "$bin/vortaq"; then
    echo "run.sh: the account vqtest cannot run $bin/vortaq; make the build tree readable by it" >&2
    exit 1
  fi
fi

# run_step COMMAND...: runs the command with its output shown on standard
# error and kept in $said, its status in $step_status.
run_step() {
  local outfile
  outfile=$(mktemp)
  set +e
  "$@" 2>&1 | tee "$outfile" >&2
  step_status=${PIPESTATUS[0]}
  set -e
  said=$(cat "$outfile")
  rm -f "$outfile"
}

# deepest_point_or_exit WHAT: after a failed step, status 0 when the
# server said that what was asked is not built yet, else the step's status.
deepest_point_or_exit() {
  if grep -q "is not available yet" <<<"$said"; then
    echo "run.sh: $1 stopped where the server ends today (see its message above)." >&2
    exit 0
  fi
  echo "run.sh: $1 failed with status $step_status" >&2
  exit "$step_status"
}

if [ ! -f "$data/VQ_VERSION" ]; then
  if [ ${#as_user[@]} -gt 0 ] && [ ! -e "$data" ]; then
    # vq_mkcluster takes an existing empty directory; this one belongs to vqtest.
    mkdir -p "$data"
    chown vqtest "$data"
  fi
  echo "run.sh: creating a cluster in $data" >&2
  run_step "${as_user[@]}" "$bin/vq_mkcluster" -D "$data"
  if [ "$step_status" -ne 0 ]; then
    deepest_point_or_exit "creating the cluster"
  fi
fi

port=$("${as_user[@]}" "$bin/vortaq" -C port -D "$data")
user=$(if [ "$(id -u)" -eq 0 ]; then echo vqtest; else id -un; fi)
own_dir=$(cd -P "$data" && pwd)

# already_runs PID: the server of this cluster runs already (another run.sh,
# vq_ctl) as process PID: says so and how to reach it, and ends with status
# 1; a second server cannot start on the cluster, and another port would
# not help.
already_runs() {
  local running_port
  running_port=$(sed -n 4p "$data/vqmaster.pid" 2>/dev/null || true)
  [ -n "$running_port" ] || running_port=$port
  local reach="$bin/vqterm -p $running_port -d vortaq"
  [ ${#as_user[@]} -eq 0 ] || reach="runuser -u vqtest -- $reach"
  echo "run.sh: the server of $data already runs (process $1, port $running_port of localhost)," \
    "started by another run.sh or by vq_ctl; no second server was started and no terminal was" \
    "opened.  Reach it with: $reach" >&2
  exit 1
}

# lock_owner: the process id in the cluster's vqmaster.pid when that process
# runs in the data directory (a file left by a crash names a dead or another
# process), else nothing.
lock_owner() {
  local pid
  pid=$(sed -n 1p "$data/vqmaster.pid" 2>/dev/null || true)
  case "$pid" in '' | *[!0-9]*) return 0 ;; esac
  if [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$own_dir" ]; then
    echo "$pid"
  fi
}

running=$(lock_owner)
[ -z "$running" ] || already_runs "$running"

echo "run.sh: starting the server on $data, port $port of localhost" >&2
# The server runs in a session of its own, so that Ctrl-C typed at the
# terminal reaches only the terminal.  setsid and (as root) setpriv both
# become the server process itself, so that $! is the server's process id.
serverlog="$build/vqserver.log"
echo "run.sh: the server's log is $serverlog" >&2
# What the server started here writes is the log past this offset.
logstart=$(stat -c %s "$serverlog" 2>/dev/null || echo 0)
if [ "$(id -u)" -eq 0 ]; then
  setsid setpriv --reuid=vqtest --regid="$(id -g vqtest)" --clear-groups \
    "$bin/vortaq" -D "$data" >>"$serverlog" 2>&1 </dev/null &
else
  setsid "$bin/vortaq" -D "$data" >>"$serverlog" 2>&1 </dev/null &
fi
server=$!

# stop_server: a fast shutdown (SIGINT) of the server started above, then
# waits for it to end.
stop_server() {
  if [ "$server" -gt 0 ] && kill -0 "$server" 2>/dev/null; then
    echo "run.sh: stopping the server (fast)" >&2
    kill -INT "$server"
    wait "$server" || true
  fi
}
trap stop_server EXIT

# server_messages: what the server started here logged, its errors and
# hints first (the whole of it when it has none).
server_messages() {
  local said
  said=$(tail -c +"$((logstart + 1))" "$serverlog" 2>/dev/null || true)
  grep -E 'FATAL|PANIC|ERROR|could not|HINT' <<<"$said" >&2 || tail -n 20 <<<"$said" >&2
}

# port_taken WHO: the port belongs to another server; stops the one started
# here (when it still runs), shows its messages and ends with status 1.
port_taken() {
  # A server that cannot bind ends by itself after its FATAL; one that bound
  # another address of localhost (IPv6 only, say) and became ready, or that
  # neither ends nor gets ready within a minute, is stopped.
  local tries=0
  while kill -0 "$server" 2>/dev/null && [ "$tries" -lt 300 ] &&
        ! grep -q "ready to accept connections" < <(tail -c +"$((logstart + 1))" "$serverlog"); do
    sleep 0.2
    tries=$((tries + 1))
  done
  if kill -0 "$server" 2>/dev/null; then
    kill -INT "$server"
  fi
  wait "$server" || true
  trap - EXIT
  server_messages
  echo "run.sh: port $port of localhost is taken by $1, so the server of $data did not start there;" \
    "no terminal was opened.  Choose another port with a line \"port = N\" in $data/vortaq.conf." >&2
  exit 1
}

# The server is ready once the probe, a terminal with its own connection
# settings (none of the user's VQ* variables: VQHOST, VQSSLMODE or VQOPTIONS
# would send it elsewhere or make it fail) and a time limit (a program that
# holds the port may accept and never answer), gets an answer from it: the
# data directory the answer names is this cluster's, and the cluster's lock
# file names the server started here (another server on the same port, or
# of the same cluster, answers too).  The script gives up when the server
# ended, or when it is ready and the probe still gets no answer.
probe_env=(env)
for name in $(compgen -e); do
  case "$name" in VQ*) probe_env+=(-u "$name") ;; esac
done
probe_seconds=10
probe_err="$build/run_probe.err"
probe() {
  "${as_user[@]}" "${probe_env[@]}" timeout -k 2 "$probe_seconds" \
    "$bin/vqterm" -X -q -w -A -t -p "$port" -U "$user" -d vortaq -c 'show data_directory' 2>"$probe_err"
}
# probe_failed: what the last probe said (or that it got no answer in time).
probe_failed() {
  if [ -s "$probe_err" ]; then
    tail -n 3 "$probe_err"
  else
    echo "no answer within $probe_seconds s"
  fi
}
ready_since=
until answer=$(probe); do
  if ! kill -0 "$server" 2>/dev/null; then
    wait "$server" && status=0 || status=$?
    trap - EXIT
    server_messages
    echo "run.sh: the server ended with status $status before it took connections" >&2
    running=$(lock_owner)
    [ -z "$running" ] || already_runs "$running"
    if grep -q "Address already in use" < <(tail -c +"$((logstart + 1))" "$serverlog"); then
      echo "run.sh: port $port of localhost is in use by another program; choose another port with a" \
        "line \"port = N\" in $data/vortaq.conf." >&2
      [ "$status" -ne 0 ] || status=1
    fi
    exit "$status"
  fi
  if [ -z "$ready_since" ] &&
     grep -q "ready to accept connections" < <(tail -c +"$((logstart + 1))" "$serverlog"); then
    ready_since=$SECONDS
  fi
  if [ -n "$ready_since" ] && [ $((SECONDS - ready_since)) -ge 30 ]; then
    echo "run.sh: the server is ready, but a terminal on port $port of localhost gets no answer from" \
      "it: $(probe_failed)" >&2
    echo "run.sh: another program may hold the port (the server's log is $serverlog); choose another" \
      "port with a line \"port = N\" in $data/vortaq.conf.  No terminal was opened." >&2
    exit 1
  fi
  sleep 0.2
done
answer_dir=$(cd -P "$answer" 2>/dev/null && pwd || echo "$answer")
if [ "$answer_dir" != "$own_dir" ]; then
  port_taken "the server of another cluster ($answer)"
elif [ "$(sed -n 1p "$data/vqmaster.pid" 2>/dev/null)" != "$server" ] || ! kill -0 "$server" 2>/dev/null; then
  # The server of this cluster that answered is not the one started here.
  wait "$server" 2>/dev/null || true
  trap - EXIT
  server_messages
  running=$(lock_owner)
  already_runs "${running:-unknown}"
fi

# Ctrl-C belongs to the terminal (it cancels the running statement); the
# script only outlives it (a trap, unlike an ignored signal, is not handed
# on to the terminal).
trap ':' INT
# The terminal opens on the server started here: the user's VQHOST,
# VQHOSTADDR and VQPORT would name another; the user's other VQ* settings
# stay its own.
set +e
"${as_user[@]}" env -u VQHOST -u VQHOSTADDR -u VQPORT "$bin/vqterm" -p "$port" -U "$user" -d vortaq
status=$?
set -e
exit "$status"
