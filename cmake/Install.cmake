# What `cmake --install` puts under the prefix (any prefix: /usr/local by
# default, ~/.local without root, a temporary folder in the tests), in the
# GNU directories: the programs, the manual page of the command line, its
# bash completion and, with the window, its desktop entry and icon. The tools
# that only the tests and benchmarks use (pelvane-wavgen, pelvane-wavcorpus)
# stay in the build tree.
include(GNUInstallDirs)

set(PELVANE_SHARE_DIR ${PROJECT_SOURCE_DIR}/share)

install(TARGETS pelvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PELVANE_SHARE_DIR}/pelvane-cli.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's completion from a file named after it.
install(FILES ${PELVANE_SHARE_DIR}/pelvane-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME pelvane-cli)

if(TARGET pelvane)
  install(TARGETS pelvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PELVANE_SHARE_DIR}/pelvane.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PELVANE_SHARE_DIR}/pelvane.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
