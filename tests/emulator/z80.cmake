# Z80 processor tests.
kvl_add_test(NAME z80_fuse_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/z80_fuse_test.cpp
  LIBS kvl_z80)
kvl_add_test(NAME z80_cycle_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/z80_cycle_test.cpp
  LIBS kvl_z80)
kvl_add_test(NAME z80_behaviour_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/z80_behaviour_test.cpp
  LIBS kvl_z80)
