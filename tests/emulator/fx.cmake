# Display effects: colour table, renderers, FX manager logic.
kvl_add_test(NAME fx_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fx_colour_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fx_render_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fx_manager_test.cpp
  LIBS kvl_fx)
