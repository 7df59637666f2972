# What cmake --install puts where, the uninstall target, and the packages
# cpack makes (a Debian package; a zip on Windows). Included from the
# top-level CMakeLists.txt, whose directory the paths are relative to.

include(GNUInstallDirs)
# The manual pages and the installed README name the programs where the
# install puts them (in their crontab lines and systemd drop-ins), as the
# service does: they are written when the install runs, with its prefix
# (cmake --install's, /usr/local by default, or the package's /usr), so that
# one build directory serves both.
install(CODE "include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_steps.cmake\")")
if(WIN32)
  # The Windows zip is flat: the program, its README, licence and the example.
  install(CODE "
    foreach(doc dorvex.1 dorvex-view.1 README.installed.md)
      dorvex_configure_installed(\"${CMAKE_CURRENT_SOURCE_DIR}/docs/\${doc}.in\"
        \"${CMAKE_CURRENT_BINARY_DIR}/\${doc}\" /usr/local/bin)
    endforeach()")
  install(TARGETS dorvex dorvex-view RUNTIME DESTINATION .)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.installed.md DESTINATION . RENAME README.md)
  install(FILES LICENSE ${CMAKE_CURRENT_BINARY_DIR}/dorvex.1 ${CMAKE_CURRENT_BINARY_DIR}/dorvex-view.1
    DESTINATION .)
  install(FILES examples/DORVEX.CFG DESTINATION examples)
else()
  set(installed_directories ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_DOCDIR}/examples lib/systemd/system)
  install(CODE "dorvex_install_begin(\"\${CMAKE_INSTALL_PREFIX}\" ${installed_directories})")
  # Debian's way: manual pages and changelog compressed (gzip -n, so that the
  # same sources give the same bytes), the copyright file machine-readable.
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    DEPENDS packaging/changelog)
  add_custom_target(compressed_docs ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  install(CODE "
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    foreach(page dorvex.1 dorvex-view.1)
      dorvex_configure_installed(\"${CMAKE_CURRENT_SOURCE_DIR}/docs/\${page}.in\"
        \"${CMAKE_CURRENT_BINARY_DIR}/installed/\${page}\" \"\${bindir}\")
      execute_process(COMMAND gzip -9nf \"${CMAKE_CURRENT_BINARY_DIR}/installed/\${page}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    dorvex_configure_installed(\"${CMAKE_CURRENT_SOURCE_DIR}/docs/README.installed.md.in\"
      \"${CMAKE_CURRENT_BINARY_DIR}/installed/README.md\" \"\${bindir}\")
    dorvex_configure_installed(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/systemd/dorvex@.service.in\"
      \"${CMAKE_CURRENT_BINARY_DIR}/installed/dorvex@.service\" \"\${bindir}\")")
  install(TARGETS dorvex dorvex-view RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/installed/dorvex.1.gz
    ${CMAKE_CURRENT_BINARY_DIR}/installed/dorvex-view.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The README of what is installed, not of the sources.
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/installed/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES examples/DORVEX.CFG DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  # The nightly run as a systemd timer, an instance per board.
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/installed/dorvex@.service packaging/systemd/dorvex@.timer
    DESTINATION lib/systemd/system)
  install(CODE "dorvex_install_end(\"${CMAKE_CURRENT_BINARY_DIR}/dorvex_installed.txt\")")
  # Removes what cmake --install put in place (honouring DESTDIR), and the
  # directories it made, once empty.
  add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -DRECORD=${CMAKE_CURRENT_BINARY_DIR}/dorvex_installed.txt
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/uninstall.cmake
    VERBATIM)
endif()

set(CPACK_PACKAGE_NAME dorvex)
set(CPACK_PACKAGE_VENDOR "the Dorvex developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Ranks a bulletin board's conferences and writes the bulletin that shows them")
set(CPACK_PACKAGE_CONTACT "the Dorvex developers <dorvex@example.org>")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Dorvex reads the message base of a bulletin board system (its conference\n"
  "records and the header file of every conference), counts the messages of\n"
  "each conference, ranks the conferences and writes a colour-coded bulletin\n"
  "of code page 437 box drawing and the board's display codes, which the\n"
  "board shows its callers. It runs unattended from a nightly event or cron.\n"
  "dorvex-view shows such a bulletin in a terminal, as a web page, as ANSI\n"
  "art or as PNG pictures.")
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/docs/README.installed.md.in)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    # Cross-built for arm64: the package's architecture is the programs'.
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  endif()
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs need, found by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # systemd reloaded on install and removal, the timers stopped on removal.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/prerm ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm)
endif()
include(CPack)
