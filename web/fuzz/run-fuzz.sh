#!/usr/bin/env bash
# Builds the libFuzzer targets of the web layer with clang in a build folder
# of their own and runs each for a bounded time. CI calls it through CTest
# (label "fuzz"); by hand: web/fuzz/run-fuzz.sh [source] [build folder] [seconds].
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=${1:-$(cd "$here/../.." && pwd)}
build=${2:-$src/build-fuzz}
mkdir -p "$build" && build=$(cd "$build" && pwd)  # the fuzzers run from inside it
secs=${3:-20}
# The whole run (configure, build, fuzzing) stays within this many seconds,
# so a slow cold build shortens the fuzzing rather than overrunning CI.
budget=${CORVANE_FUZZ_BUDGET:-170}
start=$SECONDS
targets=(fuzz_read_request fuzz_ws_message fuzz_web_addr)

cmake -S "$src" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCORVANE_FUZZ=ON -DCORVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
# Niced: it builds beside the rest of the test run on a shared machine.
nice -n 10 cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$build.build.log" 2>&1 \
  || { tail -50 "$build.build.log"; exit 1; }

# The targets run side by side, each for the whole time: a third of the wall
# time of one after another, with the same fuzzing per target.
left=$(( budget - (SECONDS - start) ))
(( left < secs )) && secs=$left
(( secs < 3 )) && secs=3
pids=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  echo "== $t: $secs s"
  # Findings land in the build folder; the seeds stay as committed.
  (cd "$build" && exec "$build/web/$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 "$corpus" "$here/seeds/$t" 2>"$build/$t.log") &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    echo "== $t failed:"
    tail -60 "$build/$t.log"
    status=1
  else
    echo "== $t:"
    grep -E '^(stat::number_of_executed_units|Done)' "$build/$t.log" || tail -3 "$build/$t.log"
  fi
done
exit $status
