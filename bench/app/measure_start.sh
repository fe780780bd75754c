#!/usr/bin/env bash
# Seconds from `./run.sh` to the main window being on screen, under Xvfb.
# Not a test: run it by hand. On a tree run.sh has already built it shows
# the second start; after a source change, the start with a rebuild.
#   xvfb-run -a -s "-screen 0 1280x1024x24" bench/app/measure_start.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-3}
title="Korvel PC Tool v0.6"
for ((i = 1; i <= runs; ++i)); do
  start=$(date +%s%N)
  SDL_AUDIODRIVER=dummy ./run.sh >/dev/null 2>&1 &
  pid=$!
  until xwininfo -name "$title" 2>/dev/null | grep -q "Map State: IsViewable"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "the program ended before its window appeared" >&2
      exit 1
    fi
    sleep 0.02
  done
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  ms=$(((end - start) / 1000000))
  printf 'start %d: window after %d.%03d s\n' "$i" $((ms / 1000)) $((ms % 1000))
done
