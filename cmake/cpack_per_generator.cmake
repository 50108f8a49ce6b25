# Read by cpack for each generator: the zip unpacks into one folder of its
# own; the setup program installs into the folder the user chose.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
