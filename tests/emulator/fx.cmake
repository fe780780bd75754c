# Display effects: colour table, renderers, FX manager logic.
kvl_add_test(NAME fx_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fx_colour_table_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fx_render_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fx_render_equivalence_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fx_render_reference.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fx_manager_test.cpp
  LIBS kvl_fx)

# The FX interface on the running machine.
kvl_add_test(NAME fx_machine_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fx_machine_test.cpp
  LIBS kvl_emulator)
