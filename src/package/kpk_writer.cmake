# The package writer builds on both the block format and the JPEG preparation.
add_library(kvl_kpk_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/kpk_writer.cpp)
target_include_directories(kvl_kpk_writer PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kvl_kpk_writer PUBLIC kvl_package kvl_jpeg kvl_common PRIVATE kvl_warnings)
