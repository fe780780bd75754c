# JPEG header walk, console checks, preparation and the RGB565 title image.
# Fixtures are made at test time with libjpeg-turbo and its command-line tools.
find_package(JPEG REQUIRED)
kvl_add_test(NAME jpeg_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_test_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_header_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_prep_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_title_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/jpeg_damage_test.cpp
  LIBS kvl_jpeg JPEG::JPEG)
