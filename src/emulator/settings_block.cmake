# Console settings block (packed) and record (unpacked).
add_library(kvl_settings_block STATIC
  ${CMAKE_CURRENT_LIST_DIR}/settings_block.cpp)
target_include_directories(kvl_settings_block PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kvl_settings_block PUBLIC kvl_ay ZLIB::ZLIB PRIVATE kvl_warnings)
