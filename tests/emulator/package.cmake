# Loading game packages into the machine, and the check of a package's bytes;
# packages are built at test time by hand and with the project's own package
# writer.
kvl_add_test(NAME package_load_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/package_load_test.cpp ${CMAKE_CURRENT_LIST_DIR}/game_check_test.cpp
  LIBS kvl_emulator kvl_kpk_writer)
