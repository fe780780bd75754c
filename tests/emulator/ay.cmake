# AY sound chip and beeper stream.
kvl_add_test(NAME ay_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ay_test.cpp
  LIBS kvl_ay)
