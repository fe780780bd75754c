# Machine object, frame loop and Spectrum bus tests (Z80 programs assembled with pasmo).
kvl_add_test(NAME machine_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bus_timing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bus_contention_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bus_ports_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bus_execute_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/machine_frame_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/machine_boot_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/screen_probe_memo_test.cpp
  LIBS kvl_emulator)
