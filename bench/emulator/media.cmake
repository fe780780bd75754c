# Games load: a 48 KB tape block served by the trap, a 128K Z80 snapshot
# decoded and loaded.
kvl_add_bench(NAME media_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_bench.cpp
  LIBS kvl_emulator)
