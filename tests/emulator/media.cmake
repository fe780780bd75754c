# Opening media, tape loading and automatic start, snapshots, settings files.
# Fixtures are made at test time (pasmo, zmakebas).
kvl_add_test(NAME media_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/media_open_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_snapshot_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/media_tape_test.cpp
  LIBS kvl_emulator)
