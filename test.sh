#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
# The Qt-free libraries must stay valid C++ for clang as well: a second
# compiler catches what one accepts by accident. A plain, quick compile in
# its own build folder (no tests, no sanitizers).
if command -v clang++ >/dev/null 2>&1; then
  CLANG_BUILD=${KVL_CLANG_BUILD_DIR:-build-clang}
  cmake -S . -B "$CLANG_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DKVL_BUILD_TESTS=OFF -DKVL_BUILD_BENCH=OFF
  cmake --build "$CLANG_BUILD" -j"$(nproc)" --target kvl_common kvl_data kvl_emulator kvl_package \
    kvl_kpk_writer kvl_jpeg kvl_project kvl_dashboard kvl_link kvl_tools
fi
BUILD=${KVL_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVL_SANITIZE=ON -DKVL_BUILD_BENCH=ON
cmake --build "$BUILD" -j"$(nproc)"
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)"
