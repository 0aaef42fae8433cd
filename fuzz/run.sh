#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds under AddressSanitizer
# and UndefinedBehaviorSanitizer, from its committed seed corpus; the first
# error stops the target and fails the script.
#   fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in decoder record_scan grid_setup kaltrim_control; do
  mkdir -p "$work/$target"
  echo "fuzzing $target for $seconds s"
  (cd "$work" && "$build/bin/${target}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
     -print_final_stats=1 "$work/$target" "$here/corpus/$target" 2>&1 | tail -5)
done
