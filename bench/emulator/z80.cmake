# Z80 processor speed: emulated T-states per second on a flat bus.
kvl_add_bench(NAME z80_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/z80_bench.cpp
  LIBS kvl_z80)
