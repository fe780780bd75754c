# Console settings block and record.
kvl_add_test(NAME settings_block_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_block_test.cpp
  LIBS kvl_settings_block)
