# kvl_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [LABELS l ...])
# One GoogleTest executable; each of its tests becomes a CTest test.
include(GoogleTest)
function(kvl_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  kvl_test_usage(${T_NAME})
  set_target_properties(${T_NAME} PROPERTIES KVL_TEST ON)
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# What every test file compiles with.
function(kvl_test_usage target)
  target_link_libraries(${target} PRIVATE kvl_warnings)
  # Shared test helpers: #include "support/temp_dir.h".
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE
    KVL_TESTDATA_DIR="${KVL_TESTDATA_DIR}"
    KVL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# kvl_add_bench(NAME name SOURCES a.cpp ... LIBS lib ...)
function(kvl_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main kvl_warnings)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endfunction()
