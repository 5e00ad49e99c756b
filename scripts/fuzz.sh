#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) and runs each
# for SECONDS (default 20), starting from its seed corpus in fuzz/corpus/. A target that finds a
# failure stops the script with libFuzzer's report; the input is saved in build-fuzz/.
#   bash scripts/fuzz.sh            # 20 s each, as the test command does
#   bash scripts/fuzz.sh 3600 lines # one target for an hour
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(lines integers statefiles codepage titlefilter linkslice threads)

CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz >/dev/null
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  log="build-fuzz/fuzz_$t.log"
  if (cd build-fuzz && "./fuzz_$t" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        "corpus/$t" "../fuzz/corpus/$t" >"fuzz_$t.log" 2>&1); then
    echo "fuzz_$t: $(grep -o 'number_of_executed_units: [0-9]*' "$log" | cut -d' ' -f2) inputs in ${seconds} s, no failure"
  else
    cat "$log" >&2
    echo "fuzz_$t: FAILED (the input is in build-fuzz/)" >&2
    exit 1
  fi
done
