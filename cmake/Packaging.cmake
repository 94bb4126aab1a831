# What `cmake --install` puts where, and the Debian package (`make package`,
# CPack's DEB generator). Everything installed but not compiled lives in dist/.

set(CMAKE_INSTALL_DOCDIR share/doc/tolvane)
include(GNUInstallDirs)
set(DIST ${PROJECT_SOURCE_DIR}/dist)
set(DIST_OUT ${PROJECT_BINARY_DIR}/dist)
file(MAKE_DIRECTORY ${DIST_OUT})

install(TARGETS tolvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${DIST}/tolvane-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tolvane-cli)
set(MAN_PAGES tolvane-cli)
if(TARGET tolvane)
  install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${DIST}/org.tolvane.Tolvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${DIST}/org.tolvane.Tolvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${DIST}/org.tolvane.Tolvane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  list(APPEND MAN_PAGES tolvane)
endif()

# Manual pages: roff from the scdoc sources, compressed as Debian ships them.
find_program(SCDOC scdoc)
find_program(GZIP gzip REQUIRED)
if(SCDOC)
  set(MAN_OUTPUTS)
  foreach(page IN LISTS MAN_PAGES)
    add_custom_command(OUTPUT ${DIST_OUT}/${page}.1 ${DIST_OUT}/${page}.1.gz
      COMMAND ${SCDOC} < ${DIST}/${page}.1.scd > ${DIST_OUT}/${page}.1
      COMMAND ${GZIP} -9nc ${DIST_OUT}/${page}.1 > ${DIST_OUT}/${page}.1.gz
      DEPENDS ${DIST}/${page}.1.scd
      COMMENT "Manual page ${page}(1)")
    list(APPEND MAN_OUTPUTS ${DIST_OUT}/${page}.1.gz)
    install(FILES ${DIST_OUT}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(man ALL DEPENDS ${MAN_OUTPUTS})
else()
  message(WARNING "The manual pages are not built: install the Debian package scdoc (make deps does).")
endif()

# The licence and the package's copyright and change log.
add_custom_command(OUTPUT ${DIST_OUT}/changelog.gz
  COMMAND ${GZIP} -9nc ${DIST}/changelog > ${DIST_OUT}/changelog.gz
  DEPENDS ${DIST}/changelog)
add_custom_target(changelog ALL DEPENDS ${DIST_OUT}/changelog.gz)
install(FILES ${DIST}/copyright ${DIST_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. Its runtime dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tolvane developers <developers@tolvane.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Chinese and Japanese text between six encodings")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tolvane converts plain-text files between Big5, GB 2312 (8-bit and HZ),
Shift-JIS, 7-bit JIS and EUC-JP, in a small dialog (tolvane) or from the
command line (tolvane-cli). Between Chinese and Japanese, and between Big5
and GB 2312, every character goes through code tables compiled into the
program, with simplified, traditional and Japanese forms.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
