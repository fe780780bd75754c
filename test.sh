#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
# The Qt-free libraries must stay valid C++ for clang as well: a second
# compiler catches what one accepts by accident. The build below already
# compiles and links them with GCC, so clang only parses and checks them
# (its front end, no objects) in a build folder of its own.
if command -v clang++ >/dev/null 2>&1; then
  CLANG_BUILD=${KVL_CLANG_BUILD_DIR:-build-clang}
  cmake -S . -B "$CLANG_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DKVL_BUILD_TESTS=OFF -DKVL_BUILD_BENCH=OFF -DKVL_SYNTAX_ONLY=ON
  cmake --build "$CLANG_BUILD" -j"$(nproc)" --target kvl_common kvl_data kvl_emulator kvl_package \
    kvl_kpk_writer kvl_jpeg kvl_project kvl_dashboard kvl_link kvl_tools kvl_app_core kvl_diagnostics \
    kvl_fx_editing kvl_project_controller kvl_package_commands kvl_project_ui kvl_settings_core
fi
BUILD=${KVL_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVL_SANITIZE=ON -DKVL_BUILD_BENCH=ON
cmake --build "$BUILD" -j"$(nproc)"
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)"
