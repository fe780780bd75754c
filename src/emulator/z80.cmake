# Z80 processor.
add_library(kvl_z80 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/z80.cpp)
target_include_directories(kvl_z80 PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kvl_z80 PRIVATE kvl_warnings)
