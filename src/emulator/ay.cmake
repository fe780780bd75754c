# AY sound chip and beeper stream.
add_library(kvl_ay STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ay_chip.cpp)
target_include_directories(kvl_ay PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kvl_ay PRIVATE kvl_warnings)
