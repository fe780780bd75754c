#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and starts it,
# with the file given on the command line if any.
set -euo pipefail
args=()
for a in "$@"; do
  # The build runs from the repository; keep the user's relative paths valid.
  if [[ -e "$a" ]]; then args+=("$(realpath -- "$a")"); else args+=("$a"); fi
done
cd "$(dirname "$0")"
./scripts/setup.sh
# Configure once; afterwards the build itself notices changed CMake files.
if [[ ! -f build-release/build.ninja ]]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVL_BUILD_TESTS=OFF -DKVL_BUILD_BENCH=OFF
fi
cmake --build build-release --target korvel-pc-tool -j"$(nproc)"
exec ./build-release/korvel-pc-tool "${args[@]}"
