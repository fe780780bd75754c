# The package writer, with JPEG fixtures made at test time.
find_package(JPEG REQUIRED)
kvl_add_test(NAME kpk_writer_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kpk_writer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_test_support.cpp
  LIBS kvl_kpk_writer JPEG::JPEG)
