# Release artifacts: for Windows a setup program (NSIS) and a zip with every
# program and the launch script side by side (the front-end needs them in one
# folder); for Linux a .tar.gz with everything, and two .deb packages: hexpour
# (the loader, the virtual target and their manual pages, free of Qt) and,
# when the windows are built, hexpour-desktop (ferrolo, keytap, ferrolo.sh,
# desktop files, icons and their manual pages). Every package carries the
# licence.
set(SERIAL_TOOLS_MAINTAINER "The hexpour authors <maintainers@hexpour.org>"
    CACHE STRING "Maintainer of the Debian packages and the address in their changelog")
set(SERIAL_TOOLS_HOMEPAGE "https://hexpour.org/"
    CACHE STRING "The project's home page, named by the packages and the Windows README.txt")
set(CPACK_PACKAGE_NAME serial-tools)
set(CPACK_PACKAGE_VENDOR "The hexpour authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
# Values reach cpack as written: the setup program's code holds quotes and
# backslashes.
set(CPACK_VERBATIM_VARIABLES ON)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

if(WIN32)
  # The package's one name: the setup program's title, its Start-menu
  # folder, the folder it installs into, its entry in Apps, its files.
  set(CPACK_NSIS_DISPLAY_NAME "${CPACK_PACKAGE_NAME} ${PROJECT_VERSION}")
  # Windows shows text with CR LF line ends best (Notepad before Windows 10
  # shows LF text as one line). README.txt is a Windows user's short text;
  # the full README goes beside it as it is, its pictures in docs.
  function(write_crlf source destination)
    file(READ ${source} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${destination} "${text}")
  endfunction()
  configure_file(${packaging_dir}/windows/README.txt.in ${CMAKE_BINARY_DIR}/package/README-lf.txt @ONLY)
  write_crlf(${CMAKE_BINARY_DIR}/package/README-lf.txt ${CMAKE_BINARY_DIR}/package/README.txt)
  write_crlf(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/package/LICENSE.txt)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${CMAKE_BINARY_DIR}/package/README.txt ${CMAKE_BINARY_DIR}/package/LICENSE.txt
                ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  file(STRINGS ${PROJECT_SOURCE_DIR}/README.md picture_lines REGEX "!\\[[^]]*\\]\\(docs/[^)]*\\.png\\)")
  set(pictures "")
  foreach(line IN LISTS picture_lines)
    string(REGEX MATCHALL "docs/[^)]*\\.png" found "${line}")
    list(APPEND pictures ${found})
  endforeach()
  list(TRANSFORM pictures PREPEND ${PROJECT_SOURCE_DIR}/)
  install(FILES ${pictures} DESTINATION docs)

  set(CPACK_GENERATOR "ZIP;NSIS")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Stream HEX files to a board's serial loader at 19200 8N1")
  set(CPACK_PACKAGE_FILE_NAME serial-tools-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_per_generator.cmake)
  set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_BINARY_DIR}/package/LICENSE.txt)
  set(CPACK_RESOURCE_FILE_README ${CMAKE_BINARY_DIR}/package/README.txt)
  set(CPACK_PACKAGE_HOMEPAGE_URL "${SERIAL_TOOLS_HOMEPAGE}")

  # The setup program: 64-bit (a 32-bit one would install into the 32-bit
  # Program Files and registry view) and Unicode, so any folder name works.
  set(CPACK_PACKAGE_INSTALL_DIRECTORY ${CPACK_PACKAGE_NAME})
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${CPACK_PACKAGE_NAME})
  set(CPACK_NSIS_PACKAGE_NAME ${CPACK_PACKAGE_NAME})  # "serial-tools Setup", and the Start-menu folder
  set(CPACK_NSIS_URL_INFO_ABOUT "${SERIAL_TOOLS_HOMEPAGE}")
  # A running program's file can be neither replaced nor removed: the setup
  # program and the uninstaller name the running ones of the folder in $R7,
  # ask for them to be closed, and stop, changing nothing, when they stay
  # (silently: status 2). A file in use can be opened to read but not to
  # write.
  # BrandingText " ": no "Nullsoft Install System" line at the foot of each
  # page (CPACK_NSIS_BRANDING_TEXT writes /TRIM, which this makensis refuses).
  string(CONCAT CPACK_NSIS_DEFINES "Unicode true\nTarget amd64-unicode\nBrandingText \" \"\n"
    "!macro NoteRunning program\n"
    "  ClearErrors\n"
    "  IfFileExists \"$R7\\\${program}\" 0 +6\n"
    "  FileOpen $R8 \"$R7\\\${program}\" a\n"
    "  IfErrors +3\n"
    "  FileClose $R8\n"
    "  Goto +2\n"
    "  StrCpy $R9 \"$R9 \${program}\"\n"
    "!macroend\n"
    "!macro DefineCloseRunningPrograms un what\n"
    "Function \${un}CloseRunningPrograms\n"
    "  check:\n"
    "  StrCpy $R9 \"\"\n"
    "  !insertmacro NoteRunning ferrolo.exe\n"
    "  !insertmacro NoteRunning keytap.exe\n"
    "  !insertmacro NoteRunning hexpour.exe\n"
    "  StrCmp $R9 \"\" done\n"
    "  DetailPrint \"Running:$R9\"\n"
    "  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \"These programs of ${CPACK_PACKAGE_NAME} are running:$R9.$\\n$\\n"
    "Close them, then click Retry. Cancel leaves ${CPACK_PACKAGE_NAME} as it is, \${what}.\" /SD IDCANCEL IDRETRY check\n"
    "  DetailPrint \"${CPACK_PACKAGE_NAME} left as it is: close$R9 and run this again.\"\n"
    "  SetErrorLevel 2\n"
    "  Abort\n"
    "  done:\n"
    "FunctionEnd\n"
    "!macroend\n"
    "!insertmacro DefineCloseRunningPrograms \"\" \"not installed\"\n"
    "!insertmacro DefineCloseRunningPrograms un. \"not uninstalled\"\n")
  # An installed version is uninstalled first, in place, once no program of
  # it or of the chosen folder runs. (The stock way,
  # CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL, runs the old uninstaller
  # before any check, and waits on a message box when it fails, silently
  # too.) The uninstaller then left itself and the folder.
  set(uninstall_key "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${CPACK_PACKAGE_NAME}")
  string(CONCAT CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS
      "StrCpy $R7 $INSTDIR\n"
      "  Call CloseRunningPrograms\n"
      "  ReadRegStr $R6 HKLM \"${uninstall_key}\" \"UninstallString\"\n"
      "  StrCmp $R6 \"\" no_old_version\n"
      "  StrCpy $R6 $R6 -1 1\n"  # the template writes it in quotes
      "  StrCpy $R7 $R6 -14\n"  # less \Uninstall.exe
      "  Call CloseRunningPrograms\n"
      "  DetailPrint \"Uninstalling the version in $R7\"\n"
      "  ExecWait '\"$R6\" /S _?=$R7' $R5\n"
      "  StrCmp $R5 0 +4\n"
      "  MessageBox MB_OK|MB_ICONSTOP \"The installed version in $R7 could not be uninstalled.\" /SD IDOK\n"
      "  SetErrorLevel 2\n"
      "  Abort\n"
      "  Delete \"$R6\"\n"
      "  RMDir \"$R7\"\n"
      "  no_old_version:\n"
      "  SetOutPath \"$INSTDIR\"")
  # The vendor's key goes too when this package's was its last.
  string(CONCAT CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
      "StrCpy $R7 $INSTDIR\n"
      "  Call un.CloseRunningPrograms\n"
      "  DeleteRegKey SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\\${CPACK_PACKAGE_NAME}\"\n"
      "  DeleteRegKey /ifempty SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\"")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  set(CPACK_PACKAGE_EXECUTABLES ferrolo Ferrolo keytap Keytap)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/gui/icons/ferrolo.ico)
  set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/gui/icons/ferrolo.ico)
  set(CPACK_NSIS_INSTALLED_ICON_NAME ferrolo.exe)
  set(CPACK_NSIS_MODIFY_PATH OFF)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_FILE_NAME hexpour-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME hexpour)
  # A Debian revision: changelog.Debian.gz belongs to a package with one.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SERIAL_TOOLS_MAINTAINER}")
  # Both packages: tools for a board's serial loader.
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SERIAL_TOOLS_HOMEPAGE}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Each package's first line is its own synopsis, so no shared summary is
  # set; the lines after it are wrapped paragraphs.
  string(CONCAT CPACK_DEBIAN_CONSOLE_DESCRIPTION
      "stream a HEX file to a board's serial loader at 19200 8N1\n"
      "hexpour streams a HEX file from standard input to a serial port at 19200\n"
      "baud 8N1, each line followed by pad bytes and CR LF, optionally ending\n"
      "with the run command. Includes vtarget, a virtual board on a\n"
      "pseudo-terminal.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME hexpour)
  set(debian_packages hexpour)
  if(TARGET ferrolo)
    set(CPACK_COMPONENTS_ALL console desktop)
    set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME hexpour-desktop)
    # The windows lay their labels out in IPA Gothic's measures (gui/); in
    # another face "Quick RUN" and "Stay on Top" are cut.
    set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "hexpour (= ${deb_version}), fonts-ipafont-gothic")
    string(CONCAT CPACK_DEBIAN_DESKTOP_DESCRIPTION
           "window front-end and key sender for the hexpour serial loader\n"
           "ferrolo is a window that picks a HEX file, the port and the options and\n"
           "runs hexpour through its launch script ferrolo.sh; keytap sends each\n"
           "typed character as one byte at 19200 8N1.")
    list(APPEND debian_packages hexpour-desktop)
  else()
    set(CPACK_COMPONENTS_ALL console)
  endif()

  # Manual pages and the changelog go in compressed, as Debian keeps them;
  # gzip -n leaves the time stamp out, so equal sources give equal packages.
  set(compressed_docs "")
  # NAME: the installed file's name before .gz (default: the source's name).
  function(install_gzipped source destination component)
    get_filename_component(name ${source} NAME)
    if(ARGC GREATER 3)
      set(name ${ARGV3})
    endif()
    set(out ${CMAKE_BINARY_DIR}/package/${component}/${name}.gz)
    # Ninja makes an output's folder; the Makefile generators do not.
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package/${component})
    add_custom_command(OUTPUT ${out} COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${source} ${out}
                       DEPENDS ${source} VERBATIM)
    install(FILES ${out} DESTINATION ${destination} COMPONENT ${component} ${ARGV4})
    set(compressed_docs ${compressed_docs} ${out} PARENT_SCOPE)
  endfunction()
  set(man1 ${CMAKE_INSTALL_MANDIR}/man1)
  set(page_dir ${PROJECT_SOURCE_DIR}/docs)
  foreach(page hexpour.1 vtarget.1)
    install_gzipped(${page_dir}/${page} ${man1} console)
  endforeach()
  if(TARGET ferrolo)
    foreach(page ferrolo.1 keytap.1 ferrolo.sh.1)
      install_gzipped(${page_dir}/${page} ${man1} desktop)
    endforeach()
  endif()
  # Shell completion for every program, one file under each name, as
  # bash-completion loads them on first use.
  set(completion ${packaging_dir}/linux/hexpour.bash-completion)
  foreach(program hexpour vtarget)
    install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${program}
            COMPONENT console)
  endforeach()
  if(TARGET ferrolo)
    foreach(program ferrolo keytap)
      install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
              RENAME ${program} COMPONENT desktop)
    endforeach()
    # HEX and S-record files as MIME types, which ferrolo's menu entry opens.
    install(FILES ${packaging_dir}/linux/hexpour-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
            RENAME hexpour.xml COMPONENT desktop)
  endif()
  # The changelog and the licence in each package's own documentation
  # folder; lintian's overrides, each with its reason, beside them. The
  # changelog and the overrides are Debian's: a plain `cmake --install`
  # leaves them out (EXCLUDE_FROM_ALL), and cpack, which installs each
  # package's component by name, puts them in.
  set(component_of_hexpour console)
  set(component_of_hexpour-desktop desktop)
  foreach(package IN LISTS debian_packages)
    set(component ${component_of_${package}})
    set(doc ${CMAKE_INSTALL_DATADIR}/doc/${package})
    install(FILES ${packaging_dir}/debian/${package}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package} COMPONENT ${component}
            EXCLUDE_FROM_ALL)
    install_gzipped(${packaging_dir}/debian/changelog ${doc} ${component} changelog.Debian EXCLUDE_FROM_ALL)
    install(FILES ${packaging_dir}/debian/copyright DESTINATION ${doc} COMPONENT ${component})
  endforeach()
  add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})
endif()
include(CPack)
