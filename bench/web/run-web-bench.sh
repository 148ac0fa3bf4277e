#!/usr/bin/env bash
# The built-in web server's benchmark, in one run:
#  1. delivery latency of published messages to 32 /ws clients at 1000
#     messages/s (p50, p99, and messages lost by clients that keep up);
#  2. requests/s with wrk for a small static response, against Debian's nginx
#     serving the same bytes, both with keep-alive off, as a ratio.
# Targets: p99 under 5 ms on loopback; at least half of nginx's requests/s.
#
# usage: run-web-bench.sh TEST_SERVER_BINARY [SECONDS]
# CORVANE_BENCH_ISOLATE=0 keeps the normal priority (see below).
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

# Parallel builds and tests on the same machine take CPUs from the server, its
# clients, wrk and nginx alike, and the scheduling delays then show up as
# latency (tens of milliseconds at a load of 40 on 15 cores). Where it may, the
# benchmark runs everything it starts, both servers alike, under a modest
# real-time priority (the kernel still keeps 5% of each CPU for the rest), so
# the figures say more about the servers than about the load.
# CORVANE_BENCH_ISOLATE=0 keeps the normal priority.
run_as=()
if [ "${CORVANE_BENCH_ISOLATE:-1}" = 1 ] && chrt -f 10 true 2>/dev/null; then
  run_as=(chrt -f 10)
  echo "(everything runs under chrt -f 10; CORVANE_BENCH_ISOLATE=0 for the normal priority)"
else
  echo "(normal priority)"
fi

free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

echo "== /ws delivery: 32 clients, 1000 messages/s, ${secs} s"
start_server ws --publish-rate 1000 --publish-type log
ws_result=$("${run_as[@]}" node "$here/ws_latency.mjs" "$addr" 32 "$secs")
echo "$ws_result"

echo "== static response: wrk -t4 -c32, keep-alive off, 3 rounds of ${secs} s each"
body='corvane static bench: a small response of a few dozen bytes.'
start_server static --static-body "$body"
ours_addr=$addr
printf '%s' "$body" > "$work/static"
nginx_port=$(free_port)
cat > "$work/nginx.conf" <<CONF
daemon on;
worker_processes auto;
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
[ "$(curl -s "http://127.0.0.1:$nginx_port/static")" = "$body" ] || { echo "nginx does not serve the file" >&2; exit 1; }
[ "$(curl -s "http://$ours_addr/static")" = "$body" ] || { echo "the test server does not serve the file" >&2; exit 1; }

run_wrk() {
  "${run_as[@]}" wrk -t4 -c32 -d"${secs}s" -H 'Connection: close' "$1" > "$work/wrk.out" 2>&1
  if grep -q 'Non-2xx' "$work/wrk.out"; then
    grep 'Non-2xx' "$work/wrk.out" >&2
  fi
  awk '/^Requests\/sec:/ {print $2}' "$work/wrk.out"
}
# Alternating rounds, since a loaded machine moves both figures; the medians count.
ours_all=(); theirs_all=()
for round in 1 2 3; do
  ours_all+=("$(run_wrk "http://$ours_addr/static")")
  theirs_all+=("$(run_wrk "http://127.0.0.1:$nginx_port/static")")
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
ours=$(median "${ours_all[@]}")
theirs=$(median "${theirs_all[@]}")
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
echo "built-in server: $ours requests/s (rounds: ${ours_all[*]})"
echo "nginx:           $theirs requests/s (rounds: ${theirs_all[*]})"
echo "ratio:           $ratio (target at least 0.50)"
echo "load average:    $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# The verdict against the targets.
p99=$(echo "$ws_result" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["p99_ms"])')
lost=$(echo "$ws_result" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["lost"])')
ok=1
awk -v p="$p99" 'BEGIN { exit !(p < 5) }' || { echo "p99 ${p99} ms is not under 5 ms"; ok=0; }
[ "$lost" = 0 ] || { echo "$lost messages lost"; ok=0; }
awk -v r="$ratio" 'BEGIN { exit !(r >= 0.5) }' || { echo "ratio $ratio is below 0.50"; ok=0; }
[ $ok = 1 ] && echo "all targets met"
