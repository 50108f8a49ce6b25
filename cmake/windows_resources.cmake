# Each Windows program's resources: its icon, its manifest and VERSIONINFO
# with the build's one version (project() in the top CMakeLists.txt).
# WINDOW: a program with windows, which gets Common Controls 6 (the system's
# current look) and says that it scales its layout itself (system DPI: the
# windows scale to the DPI at their start, not per monitor).
function(windows_program_resources target)
  cmake_parse_arguments(ARG "WINDOW" "DESCRIPTION;ICON" "" ${ARGN})
  set(NAME ${target})
  set(DESCRIPTION "${ARG_DESCRIPTION}")
  set(ICON ${ARG_ICON})
  set(MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/resources/${target}.manifest)
  set(WINDOW_PART "")
  set(DPI_PART "")
  if(ARG_WINDOW)
    set(WINDOW_PART [=[
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>]=])
    set(DPI_PART [=[
      <!-- The windows scale their 96-dpi layout themselves, so Windows
           need not stretch them as bitmaps. -->
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>]=])
  endif()
  set(source_dir ${PROJECT_SOURCE_DIR}/packaging/windows)
  configure_file(${source_dir}/program.manifest.in ${MANIFEST} @ONLY)
  configure_file(${source_dir}/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/resources/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/resources/${target}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/resources/${target}.rc TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
               ${ICON} ${MANIFEST})
endfunction()
