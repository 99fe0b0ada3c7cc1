#!/usr/bin/env bash
# Builds the libFuzzer targets (CMake preset "fuzz": clang, ASan, UBSan)
# and runs each for FUZZ_SECONDS over its saved corpus and seeds. New
# inputs go to a scratch corpus under build/fuzz/corpus/<name>/ (kept
# between runs, never the committed fuzz/corpus/), crashes to
# build/fuzz/artifacts/<name>/. Prints per target its executions, final
# coverage and the CPU seconds it used (every fork counted); exits 1 when
# any target found something.
#
#   FUZZ_SECONDS=600 scripts/fuzz.sh             every target, ten minutes each
#   FUZZ_TARGETS="sixel cli" scripts/fuzz.sh     only these
#   FUZZ_FORKS=2 scripts/fuzz.sh                 two fuzzing processes per target
#   JOBS=2                                       build parallelism
set -u
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
# The system libraries' own leaks, as the ASan tests know them.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
forks=${FUZZ_FORKS:-1}
jobs=${JOBS:-$(nproc)}
build=build/fuzz

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j "$jobs" || exit 1

if [ -n "${FUZZ_TARGETS:-}" ]; then
  names=$FUZZ_TARGETS
else
  names=$(cd "$build/fuzz" && ls ./*_fuzz | sed 's|^\./||; s|_fuzz$||')
fi

summary=""
failed=0
for name in $names; do
  binary=$build/fuzz/${name}_fuzz
  if [ ! -x "$binary" ]; then
    echo "no fuzz target $name" >&2
    failed=1
    continue
  fi
  scratch=$build/corpus/$name
  artifacts=$build/artifacts/$name
  log=$build/logs/$name.log
  mkdir -p "$scratch" "$artifacts" "$(dirname "$log")"
  inputs=()
  [ -d "fuzz/corpus/$name" ] && inputs+=("fuzz/corpus/$name")
  if [ -f "$binary.inputs" ]; then
    while IFS= read -r dir; do
      [ -n "$dir" ] && [ -d "$dir" ] && [ "$dir" != "$PWD/fuzz/corpus/$name" ] && inputs+=("$dir")
    done <"$binary.inputs"
  fi
  options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=3072 -print_final_stats=1
           -artifact_prefix="$artifacts/")
  [ -f "fuzz/$name.dict" ] && options+=(-dict="fuzz/$name.dict")
  [ "$forks" -gt 1 ] && options+=(-fork="$forks" -ignore_crashes=0)
  echo "== $name: ${seconds}s over $scratch ${inputs[*]}"
  cpu_file=$build/logs/$name.cpu
  TIMEFORMAT='%U %S'
  { time "$binary" "${options[@]}" "$scratch" "${inputs[@]}" >"$log" 2>&1; } 2>"$cpu_file"
  status=$?
  cpu=$(awk '{printf "%.0f", $1 + $2}' "$cpu_file")
  execs=$(grep -a 'stat::number_of_executed_units' "$log" | awk '{s += $2} END {print s + 0}')
  last=$(grep -a -E '^#[0-9]+.*cov: ' "$log" | tail -1)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  [ -z "$execs" -o "$execs" = 0 ] && execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")
  result=ok
  if [ $status -ne 0 ]; then
    result="FINDING (status $status, see $log and $artifacts/)"
    failed=1
  fi
  line=$(printf '%-16s %8s %8s %12s %7s %8s  %s' "$name" "$seconds" "${cpu:-?}" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$result")
  echo "$line"
  summary+="$line"$'\n'
done
echo
printf '%-16s %8s %8s %12s %7s %8s  %s\n' target seconds cpu-s executions cov ft result
printf '%s' "$summary"
exit $failed
