# Beta disk: the controller at port level, TR-DOS paging with a test ROM,
# TRD and SCL images and the TR-DOS boot.
kvl_add_test(NAME disk_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/disk_controller_test.cpp
  LIBS kvl_emulator)
