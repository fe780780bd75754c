# The machine: frame loop and machine object, the Spectrum bus. Operations of
# the machine object that other roles add live in korvel_emulator_<role>.cpp.
file(GLOB _kvl_emulator_role_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/korvel_emulator_*.cpp")
list(SORT _kvl_emulator_role_sources)
add_library(kvl_emulator STATIC
  ${CMAKE_CURRENT_LIST_DIR}/korvel_emulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spectrum_bus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/screen_probe_memo.cpp
  ${_kvl_emulator_role_sources})
target_include_directories(kvl_emulator PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kvl_emulator
  PUBLIC kvl_z80 kvl_ay kvl_settings_block kvl_rom_select kvl_fx kvl_package kvl_data kvl_common
  PRIVATE kvl_warnings)
