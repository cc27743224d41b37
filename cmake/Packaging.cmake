# Packages made by CPack from the install rules (scripts/package): a .deb on
# Linux, the portable zip on Windows (the MSI: cmake/Msi.cmake). The version
# comes from res/VERSION through project().

set(KQ308_PACKAGE_NAME kq308-updater)
set(CPACK_PACKAGE_NAME ${KQ308_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The KQ308 Updater developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write a firmware image into a KQ308 USB HID device")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
# Directories in the packages are 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(KQ308_WIN_ARCH win64)
  else()
    set(KQ308_WIN_ARCH win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${KQ308_PACKAGE_NAME}-${PROJECT_VERSION}-${KQ308_WIN_ARCH})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  # The zip is what the user unpacks: the programs, the README and the license text.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION . RENAME README.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/res/copyright DESTINATION . RENAME LICENSE.txt)
else()
  set(CPACK_GENERATOR DEB)
  find_program(KQ308_DPKG dpkg REQUIRED)
  execute_process(COMMAND ${KQ308_DPKG} --print-architecture
                  OUTPUT_VARIABLE KQ308_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KQ308_DEB_ARCH})
  set(CPACK_DEBIAN_FILE_NAME ${KQ308_PACKAGE_NAME}_${PROJECT_VERSION}_${KQ308_DEB_ARCH}.deb)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "KQ308 Updater developers <maintainers@kq308.invalid>")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
KQ308 Updater writes a 16 KB firmware image, read from a raw image or an
Intel HEX file, into a USB HID device of the KQ308 family (0e8f:310d).
It comes as a dialog program (KQ308Updater) and a command-line tool (kq308)
for scripts. A udev rule lets the user at the seat open the device without
root.")
  # Dependencies come from the binaries, never typed by hand.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/cmake/deb/postinst ${PROJECT_SOURCE_DIR}/cmake/deb/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  # Debian wants the copyright and a changelog in the package's doc folder.
  set(_doc ${CMAKE_INSTALL_DATADIR}/doc/${KQ308_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/res/copyright DESTINATION ${_doc})
  # SOURCE_DATE_EPOCH, when set, fixes the date (reproducible builds).
  string(TIMESTAMP _date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog CONTENT
"${KQ308_PACKAGE_NAME} (${PROJECT_VERSION}) stable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${_date}
")
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
    COMMAND gzip -9nkf changelog
    DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/packaging VERBATIM)
  add_custom_target(kq308_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${_doc})
endif()

include(CPack)
