#!/usr/bin/env bash
# fuzz-long.sh TARGET [SECONDS]: runs one fuzz program of the linux-fuzz preset for SECONDS (default 600) and
# prints its final figures. TARGET is a program's name without _fuzzer: buffer_settings, plasma_settings,
# coefficient_list, plasma_render, player_settings, video_library, compositor, preset. The corpus is kept in
# build/linux-fuzz/fuzz-long/TARGET, so a second run goes on from the first; findings land there as crash-*,
# leak-* or timeout-*. Builds the preset first if needed. At most two at a time on a two-core machine.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1
seconds=${2:-600}
build=build/linux-fuzz
[ -f "$build/CMakeCache.txt" ] || cmake --preset linux-fuzz >/dev/null
cmake --build --preset linux-fuzz -j2 >/dev/null
fuzz=$build/tests/fuzz
seeds=(tests/fuzz/corpus/"$target")
if [ "$target" = video_library ]; then
  [ -d "$fuzz/seed-clips" ] || scripts/make-fuzz-clips.sh "$fuzz/seed-clips" "$PWD/$fuzz/make_rle_clip"
  seeds+=("$fuzz/seed-clips")
fi
workdir=$build/fuzz-long/$target
mkdir -p "$workdir"
log=$workdir/run-$(date +%Y%m%d-%H%M%S).log
status=0
tests/fuzz/run-fuzzer.sh "$fuzz/${target}_fuzzer" "$seconds" "$workdir" "${seeds[@]}" >"$log" 2>&1 || status=$?
grep -E '^#[0-9]+[[:space:]]+DONE|^stat::' "$log" || true
echo "corpus files: $(find "$workdir/corpus" -type f | wc -l)"
echo "findings: $(find "$workdir" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)"
echo "log: $log (exit status $status)"
exit "$status"
