# Beta disk: sector transfers through the ports, making the TR-DOS boot snapshot.
kvl_add_bench(NAME disk_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/disk_bench.cpp LIBS kvl_emulator)
