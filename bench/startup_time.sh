#!/usr/bin/env bash
# Time from process start to the first drawn login window, over several runs (median), under Xvfb.
# Usage: bench/startup_time.sh [runs]   (builds the Release application first)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-7}"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j2 --target rukkabooks >/dev/null
# The measuring loop runs inside Xvfb; the app prints the wall-clock time of its first login frame.
loop='
for i in $(seq 1 '"$runs"'); do
  dir=$(mktemp -d)
  start=$(date +%s%3N)
  line=$(RUKKA_REPORT_STARTUP=quit build-release/src/app/rukkabooks --data-dir "$dir" \
         --api-base-url http://127.0.0.1:9/api/v1 2>/dev/null | grep "login drawn at")
  rm -rf "$dir"
  echo $(( ${line##* } - start ))
done'
times=$(xvfb-run -a -s "-screen 0 420x760x24" bash -c "$loop")
echo "start-up to first drawn login window, ms: $(echo $times)"
echo "median: $(echo "$times" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}') ms"
