# ROM selection: built-in ROM or the user's ROM files.
add_library(kvl_rom_select STATIC
  ${CMAKE_CURRENT_LIST_DIR}/rom_select.cpp)
target_include_directories(kvl_rom_select PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kvl_rom_select PUBLIC kvl_data kvl_common PRIVATE kvl_warnings)
