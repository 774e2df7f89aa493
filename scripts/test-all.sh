#!/usr/bin/env bash
# Every test tier, from a fresh checkout on Debian 12 (as root): installs what is missing, then builds each
# preset and runs its tests. Tiers, as CTest labels: unit, module (Linux), wine64, wine32 (Windows builds under
# Wine), deliverable (what the 32-bit DLLs import and export). The sanitizer presets rerun the Linux tiers; the
# fuzz preset runs each fuzz program for a short while (label fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

run_preset() {
  local preset=$1
  local jobs
  jobs=$(nproc)
  if [ "$preset" = linux-fuzz ]; then
    jobs=2  # clang with the sanitizers and coverage hooks needs much memory per job
  fi
  echo "== $preset"
  # Warnings fail the run here; a developer's own build only shows them.
  cmake --preset "$preset" -DFX_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  case "$preset" in
    win32) ./scripts/wine-run.sh 32 --prepare || true ;;  # without a prefix the Wine tests report a skip
    win64) ./scripts/wine-run.sh 64 --prepare || true ;;
  esac
  ctest --preset "$preset" -j"$(nproc)"
}

for preset in linux win64 win32 linux-asan linux-tsan linux-fuzz; do
  run_preset "$preset"
done
echo "all test tiers passed"
