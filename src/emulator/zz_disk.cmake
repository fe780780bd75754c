# Beta disk interface: the WD1793 controller and the TRD/SCL images, used by
# the machine object's disk operations in korvel_emulator_disk.cpp.
target_sources(kvl_emulator PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/beta_disk.cpp)
