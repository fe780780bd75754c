# Machine speed: RunFrame with full contention, picture capture and sound streams.
kvl_add_bench(NAME machine_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/machine_bench.cpp LIBS kvl_emulator)
