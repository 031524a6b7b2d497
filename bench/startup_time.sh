#!/usr/bin/env bash
# Time from process start to the first drawn window, over several runs (median), under Xvfb:
#   bench/startup_time.sh [runs] [login|parties]
# "login" (the default) starts on an empty data folder and stops at the login window. "parties" starts
# signed in on a copy of the busy-shop folder (2,000 parties, 100,000 entries, 150,000 cash entries,
# prepared once by bench_busy_shop_window) and stops at the first frame with the parties listed.
# Builds the Release application first.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-7}"
mode="${2:-login}"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(rukkabooks)
if [ "$mode" = parties ]; then targets+=(bench_busy_shop_window); fi
cmake --build build-release -j2 --target "${targets[@]}" >/dev/null

prepared=""
if [ "$mode" = parties ]; then
  prepared=$(mktemp -d)
  trap 'rm -rf "$prepared"' EXIT
  xvfb-run -a -s "-screen 0 1280x1024x24" build-release/bench/bench_busy_shop_window --prepare-folder "$prepared"
fi

# The measuring loop runs inside Xvfb; the program prints the wall-clock time of the frame it waits for.
loop='
for i in $(seq 1 '"$runs"'); do
  dir=$(mktemp -d)
  if [ -n "'"$prepared"'" ]; then
    cp -a "'"$prepared"'"/. "$dir"/
    export RUKKA_TEST_SECRETS_FILE="$dir/replay-secrets.txt"
  fi
  start=$(date +%s%3N)
  line=$(RUKKA_REPORT_STARTUP=quit build-release/src/app/rukkabooks --data-dir "$dir" \
         --api-base-url http://127.0.0.1:9/api/v1 2>/dev/null | grep "'"$mode"' drawn at")
  rm -rf "$dir"
  echo $(( ${line##* } - start ))
done'
times=$(xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$loop")
echo "start-up to the first drawn $mode window, ms: $(echo $times)"
echo "median: $(echo "$times" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}') ms"
