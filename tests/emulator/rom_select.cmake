# ROM selection.
kvl_add_test(NAME rom_select_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rom_select_test.cpp
  LIBS kvl_rom_select)
