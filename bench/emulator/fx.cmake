# Edge-shader renderers.
kvl_add_bench(NAME fx_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/fx_bench.cpp LIBS kvl_fx kvl_emulator)
