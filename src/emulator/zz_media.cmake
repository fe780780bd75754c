# Opening media and the checks of a game's or a package's bytes, tape loading,
# snapshots and settings files: helpers of the machine object's operations in
# korvel_emulator_{media,tape,snapshot,settings_files}.cpp, and the start-up
# states made by running a ROM (tape and disk start-ups).
# Sorted after machine.cmake, which defines kvl_emulator.
target_sources(kvl_emulator PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/game_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snapshot_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tape_format.cpp)
