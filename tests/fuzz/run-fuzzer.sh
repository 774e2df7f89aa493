#!/usr/bin/env bash
# run-fuzzer.sh PROGRAM SECONDS WORKDIR SEEDDIR...: runs a fuzz program for SECONDS over WORKDIR/corpus, which
# starts as the seed folders' files and keeps what the run adds; a crash, leak or slow input lands in WORKDIR
# as crash-*, leak-* or timeout-*. A dictionary beside this script named after the program (video_library.dict
# for video_library_fuzzer) is handed to it. The exit status is the fuzzer's: 0 when nothing was found.
set -euo pipefail
program=$1
seconds=$2
workdir=$3
shift 3
mkdir -p "$workdir/corpus"
for seeds in "$@"; do
  if [ -d "$seeds" ]; then
    find "$seeds" -maxdepth 1 -type f -exec cp -f {} "$workdir/corpus/" \;
  fi
done
options=()
dictionary=$(dirname "$0")/$(basename "$program" _fuzzer).dict
if [ -f "$dictionary" ]; then
  options+=(-dict="$dictionary")
fi
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
exec "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  "${options[@]}" -artifact_prefix="$workdir/" "$workdir/corpus"
