# Release artifacts: for Windows one zip with every program and the launch
# script side by side (the front-end needs them in one folder); for Linux a
# .tar.gz with everything, and two .deb packages: hexpour (the loader, the
# virtual target and its manual page, free of Qt) and, when the windows are
# built, hexpour-desktop (ferrolo, keytap, ferrolo.sh, desktop files, icons
# and their manual pages).
set(CPACK_PACKAGE_NAME serial-tools)
set(CPACK_PACKAGE_VENDOR "serial-tools developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Stream HEX files to a board's serial loader at 19200 8N1")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME serial-tools-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_FILE_NAME hexpour-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME hexpour)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "serial-tools developers <noreply@localhost>")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "Streams a HEX file from standard input to a serial port at 19200 baud 8N1,\n each line followed by pad bytes and CR LF, optionally ending with the run\n command. Includes vtarget, a virtual board on a pseudo-terminal.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME hexpour)
  if(TARGET ferrolo)
    set(CPACK_COMPONENTS_ALL console desktop)
    set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME hexpour-desktop)
    set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION electronics)
    set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "hexpour (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_DESKTOP_DESCRIPTION
        "Window tools for a board's serial loader: ferrolo, a front-end that picks a HEX\nfile, the port and the options and runs hexpour through its launch script\nferrolo.sh; keytap, which sends each typed character as one byte at 19200 8N1.")
  else()
    set(CPACK_COMPONENTS_ALL console)
  endif()
  set(CPACK_COMPONENT_CONSOLE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
endif()
include(CPack)
