#!/usr/bin/env bash
# The built-in web server's benchmark, in one run:
#  1. delivery latency of published messages to 32 /ws clients at 1000
#     messages/s (p50, p99, and messages lost by clients that keep up);
#  2. requests/s with wrk for the front-end's real index.html, against Debian's
#     nginx (one worker) serving the same bytes, both with keep-alive off, as a
#     ratio, and the requests each server answers per CPU-second it used.
# Targets: p99 under 5 ms on loopback, no message lost and no client closed
# early; at least half of nginx's requests/s.
#
# usage: run-web-bench.sh TEST_SERVER_BINARY [SECONDS]
# CORVANE_BENCH_RT=1 runs everything under a real-time priority (see below).
set -euo pipefail

server_bin=${1:?usage: run-web-bench.sh TEST_SERVER_BINARY [SECONDS]}
secs=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(mktemp -d /tmp/corvane-web-bench.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts the test server with the given options; sets $addr.
start_server() {
  mkfifo "$work/in.$1" 2>/dev/null || true
  local tag=$1; shift
  "${run_as[@]}" "$server_bin" "$@" < "$work/in.$tag" > "$work/out.$tag" &
  pids+=($!)
  exec {hold}>"$work/in.$tag"   # keeps its standard input open while we run
  for _ in $(seq 100); do
    addr=$(sed -n 's/^listening on //p' "$work/out.$tag")
    [ -n "$addr" ] && return 0
    sleep 0.05
  done
  echo "the test server did not start" >&2
  exit 1
}

# The machine is shared, so by default everything runs at the normal priority
# and the figures include what the other work costs. CORVANE_BENCH_RT=1 runs
# everything it starts, both servers alike, under a modest real-time priority,
# so that parallel builds show less in the latency. Whether the rest of the
# machine keeps any CPU then depends on the kernel's real-time throttling
# (/proc/sys/kernel/sched_rt_runtime_us; -1 means none is kept back): use it
# only on a machine of your own.
run_as=()
if [ "${CORVANE_BENCH_RT:-0}" = 1 ] && chrt -f 10 true 2>/dev/null; then
  run_as=(chrt -f 10)
  echo "(everything runs under chrt -f 10; real-time throttling: $(cat /proc/sys/kernel/sched_rt_runtime_us 2>/dev/null || echo unknown))"
else
  echo "(normal priority; CORVANE_BENCH_RT=1 for a real-time priority)"
fi

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

echo "== /ws delivery: 32 clients, 1000 messages/s, ${secs} s"
start_server ws --publish-rate 1000 --publish-type log
ws_result=$("${run_as[@]}" node "$here/ws_latency.mjs" "$addr" 32 "$secs")
echo "$ws_result"

echo "== index.html: wrk -t4 -c32, keep-alive off, 3 rounds of ${secs} s each"
# The command line cannot carry the file's last line break; both serve the same bytes.
body=$(cat "$root/web-ui/index.html")
printf '%s' "$body" > "$work/static"
start_server static --static-body "$body"
ours_addr=$addr
ours_pid=${pids[-1]}
nginx_port=$(free_port)
cat > "$work/nginx.conf" <<CONF
daemon on;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
user root;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_timeout 0;
  client_body_temp_path $work/cb; proxy_temp_path $work/px; fastcgi_temp_path $work/fc;
  uwsgi_temp_path $work/uw; scgi_temp_path $work/sc;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /static { default_type text/plain; alias $work/static; }
  }
}
CONF
"${run_as[@]}" nginx -c "$work/nginx.conf" -p "$work"
sleep 0.3
cmp -s <(curl -s "http://127.0.0.1:$nginx_port/static") "$work/static" || { echo "nginx does not serve the file" >&2; exit 1; }
cmp -s <(curl -s "http://$ours_addr/static") "$work/static" || { echo "the test server does not serve the file" >&2; exit 1; }
# nginx's one worker is the child of its master.
nginx_worker=$(pgrep -P "$(cat "$work/nginx.pid")" | head -n 1)

# CPU-seconds a process has used so far (user and system), from /proc.
cpu_secs() {
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"
}

run_wrk() {
  "${run_as[@]}" wrk -t4 -c32 -d"${secs}s" -H 'Connection: close' "$1" > "$work/wrk.out" 2>&1
  if grep -q 'Non-2xx' "$work/wrk.out"; then
    grep 'Non-2xx' "$work/wrk.out" >&2
  fi
  awk '/^Requests\/sec:/ {print $2}' "$work/wrk.out"
}
# Alternating rounds, since a loaded machine moves both figures; the medians count.
ours_all=(); theirs_all=(); ours_cpu=0; theirs_cpu=0
for round in 1 2 3; do
  before=$(cpu_secs "$ours_pid")
  ours_all+=("$(run_wrk "http://$ours_addr/static")")
  ours_cpu=$(awk -v t="$ours_cpu" -v a="$before" -v b="$(cpu_secs "$ours_pid")" 'BEGIN { print t + b - a }')
  before=$(cpu_secs "$nginx_worker")
  theirs_all+=("$(run_wrk "http://127.0.0.1:$nginx_port/static")")
  theirs_cpu=$(awk -v t="$theirs_cpu" -v a="$before" -v b="$(cpu_secs "$nginx_worker")" 'BEGIN { print t + b - a }')
done
# Requests answered per CPU-second of the server, over all three rounds.
per_cpu() {
  awk -v cpu="$1" -v secs="$secs" 'BEGIN { n = 0 } { n += $1 * secs } END { if (cpu > 0) printf "%.0f", n / cpu; else print "n/a" }'
}
ours_per_cpu=$(printf '%s\n' "${ours_all[@]}" | per_cpu "$ours_cpu")
theirs_per_cpu=$(printf '%s\n' "${theirs_all[@]}" | per_cpu "$theirs_cpu")
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
ours=$(median "${ours_all[@]}")
theirs=$(median "${theirs_all[@]}")
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
echo "built-in server: $ours requests/s (rounds: ${ours_all[*]})"
echo "nginx:           $theirs requests/s (rounds: ${theirs_all[*]})"
echo "ratio:           $ratio (target at least 0.50)"
echo "per CPU-second:  built-in server $ours_per_cpu requests, nginx $theirs_per_cpu requests"
echo "load average:    $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# The verdict against the targets.
p99=$(echo "$ws_result" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["p99_ms"])')
lost=$(echo "$ws_result" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["lost"])')
closed=$(echo "$ws_result" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["closed_early"])')
ok=1
awk -v p="$p99" 'BEGIN { exit !(p < 5) }' || { echo "p99 ${p99} ms is not under 5 ms"; ok=0; }
[ "$lost" = 0 ] || { echo "$lost messages lost"; ok=0; }
[ "$closed" = 0 ] || { echo "$closed clients closed early by the server"; ok=0; }
awk -v r="$ratio" 'BEGIN { exit !(r >= 0.5) }' || { echo "ratio $ratio is below 0.50"; ok=0; }
[ $ok = 1 ] && echo "all targets met"
