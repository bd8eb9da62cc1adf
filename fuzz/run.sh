#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# (in build-fuzz/), replays every kept regression input, then fuzzes each target from a scratch
# copy of its seed corpus for a bounded time. Fails on any crash, sanitizer report, failed check,
# leak or hang.
#   FUZZ_SECONDS   seconds per target (default 40: thirteen targets, about nine minutes in all)
#   FUZZ_TARGETS   the targets to run (default: all thirteen)
#   FUZZ_BUILD     the build folder (default: build-fuzz beside this folder)
#   FUZZ_KEEP      a folder that keeps the grown corpora and any crash inputs (default: none)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-40}
all="fuzz_commatext fuzz_request fuzz_module fuzz_tablename fuzz_pixmap fuzz_strictjson fuzz_check"
all+=" fuzz_script fuzz_sqltokens fuzz_params fuzz_optionfile fuzz_masking fuzz_statements"
read -r -a targets <<<"${FUZZ_TARGETS:-$all}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DKOVREL_FUZZ=ON -DKOVREL_BENCH=OFF
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=()
for target in "${targets[@]}"; do
  exe=$build/bin/$target
  log=$scratch/$target.log
  dict=()
  [ -f "$root/fuzz/dict/$target.dict" ] && dict=(-dict="$root/fuzz/dict/$target.dict")

  regressions=()
  if [ -d "$root/fuzz/regressions/$target" ]; then
    mapfile -t regressions < <(find "$root/fuzz/regressions/$target" -type f | sort)
  fi
  if [ ${#regressions[@]} -gt 0 ]; then
    echo "== $target: replaying ${#regressions[@]} regression inputs"
    if ! "$exe" "${regressions[@]}" >"$log" 2>&1; then
      tail -n 60 "$log"
      failed+=("$target (regression)")
      continue
    fi
  fi

  echo "== $target: fuzzing for ${seconds}s"
  corpus=$scratch/corpus/$target
  mkdir -p "$corpus" "$scratch/artifacts"
  cp -r "$root/fuzz/corpus/$target/." "$corpus/"
  if "$exe" "${dict[@]}" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -max_len=16384 \
       -print_final_stats=1 -artifact_prefix="$scratch/artifacts/$target-" "$corpus" >"$log" 2>&1; then
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|DONE' "$log" | tr '\n' ' '
    echo
  else
    tail -n 80 "$log"
    echo "== $target FAILED; inputs:" "$scratch"/artifacts/"$target"-*
    failed+=("$target")
  fi
  if [ -n "${FUZZ_KEEP:-}" ]; then
    mkdir -p "$FUZZ_KEEP"
    cp -r "$corpus" "$FUZZ_KEEP/" && cp "$log" "$FUZZ_KEEP/"
    cp "$scratch"/artifacts/"$target"-* "$FUZZ_KEEP/" 2>/dev/null || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "fuzzing: no faults in ${targets[*]} (${seconds}s each)"
