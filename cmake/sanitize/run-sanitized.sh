#!/usr/bin/env bash
# Makes one sanitizer build of the tree and runs the suites it covers (see
# cmake/sanitize.cmake). CTest calls it (label "sanitize"); by hand:
#   cmake/sanitize/run-sanitized.sh address|thread [source] [build folder]
# Any sanitizer report fails the run: the sanitizers write their reports into
# files of a fresh folder (log_path), so a report printed at exit, after the
# suite's own result, or by a child process counts as much as a failed case.
set -euo pipefail
mode=${1:?address or thread}
here=$(cd "$(dirname "$0")" && pwd)
src=${2:-$(cd "$here/../.." && pwd)}
case $mode in
  address) build=${3:-$src/build-asan} target=all ;;
  thread) build=${3:-$src/build-tsan} target=corvane-sanitized-suites ;;
  *) echo "run-sanitized.sh: the mode must be address or thread, not $mode" >&2; exit 2 ;;
esac
# The build shares the machine with the rest of the tests: niced, with a
# bounded number of jobs (a quarter of the cores, at least two). In CI the
# machine is the run's own and the two sanitizer builds outlast every other
# test, so each takes half the cores.
cores=$(nproc)
share=4
[ "${CI:-}" = true ] && share=2
jobs=${CORVANE_SANITIZE_JOBS:-$(( cores / share > 2 ? cores / share : 2 ))}
mkdir -p "$build" && build=$(cd "$build" && pwd)

# clang builds faster and its line tables are cheaper than full debug
# information; g++ builds the same tree when clang is missing.
if command -v clang++ >/dev/null 2>&1; then
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  debug=-gline-tables-only
else
  compilers=()
  debug=-g1
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$src" -B "$build" "${compilers[@]}" -DCORVANE_SANITIZE="$mode" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 $debug" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 $debug" \
    >"$build/sanitize-configure.log" 2>&1 || { cat "$build/sanitize-configure.log"; exit 1; }
else
  cmake "$build" >"$build/sanitize-configure.log" 2>&1 || { cat "$build/sanitize-configure.log"; exit 1; }
fi
nice -n 10 cmake --build "$build" -j"$jobs" --target "$target" >"$build/sanitize-build.log" 2>&1 \
  || { grep -E -B2 -A12 'error:|Error [0-9]' "$build/sanitize-build.log" | head -150; exit 1; }

reports=$build/sanitizer-reports
rm -rf "$reports" && mkdir -p "$reports"
common="halt_on_error=1:log_path=$reports/report:log_exe_name=1:print_summary=1"
export ASAN_OPTIONS="$common:detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="$common:print_stacktrace=1"
export LSAN_OPTIONS="$common:suppressions=$here/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="$common:second_deadlock_stack=1:suppressions=$here/tsan.supp"
status=0
(cd "$build" && ctest -L '^sanitized$' -j"$jobs" --output-on-failure --timeout 600) || status=1
shopt -s nullglob
found=("$reports"/report*)
if (( ${#found[@]} )); then
  echo "== sanitizer reports (${mode}):"
  for f in "${found[@]}"; do
    echo "-- $f"
    head -80 "$f"
  done
  status=1
fi
exit $status
