# Beta disk: the controller at port level, SCL conversion and the boot entry,
# and the disk in the machine (TR-DOS test ROM assembled with pasmo).
kvl_add_test(NAME disk_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/disk_controller_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/disk_image_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/disk_boot_test.cpp
  LIBS kvl_emulator)
