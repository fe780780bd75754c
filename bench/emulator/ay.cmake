# Sound streams: one machine frame of AY samples and beeper bits.
kvl_add_bench(NAME ay_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/ay_bench.cpp LIBS kvl_ay)
