# Display effects: colour table, edge-shader renderers, FX records and the
# FX manager logic.
add_library(kvl_fx STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fx_colour_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fx_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fx_manager.cpp)
target_include_directories(kvl_fx PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kvl_fx PRIVATE kvl_warnings)
