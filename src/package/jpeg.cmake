# JPEG for the console: header walk, checks, preparation to size and budget,
# RGB565 title image. Plain C++ on libjpeg-turbo.
find_package(JPEG REQUIRED)
add_library(kvl_jpeg STATIC
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_prep.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_title.cpp)
target_include_directories(kvl_jpeg PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kvl_jpeg PUBLIC kvl_common PRIVATE JPEG::JPEG kvl_warnings)
