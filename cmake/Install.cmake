# What cmake --install puts under its prefix. By default the usual tree:
#   bin/pentad                                the program
#   share/pentad/menu.ans, pentad.ans         the art it shows
#   share/pentad/samples/                     one dropfile of each kind
#   share/doc/pentad/SYSOP.md, its two pictures (title.png, board.png), LICENSE
#   share/man/man6/pentad.6                   the manual page
# A door folder with everything side by side comes from
#   -DCMAKE_INSTALL_BINDIR=. -DPENTAD_INSTALL_ARTDIR=. -DCMAKE_INSTALL_DOCDIR=. -DCMAKE_INSTALL_MANDIR=.
# (the manual page then lands in man6/). The door reads its art from its
# working directory, so from a packaged tree the sysop links the art into a
# door folder of its own (the guide's section "Installed from a package").
include(GNUInstallDirs)
set(PENTAD_INSTALL_ARTDIR "${CMAKE_INSTALL_DATADIR}/pentad" CACHE STRING
    "Where cmake --install puts menu.ans, pentad.ans and samples/, under the prefix")
install(TARGETS pentad RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES art/menu.ans art/pentad.ans DESTINATION "${PENTAD_INSTALL_ARTDIR}")
install(FILES samples/DOOR.SYS samples/DOOR32.SYS samples/DORINFO1.DEF DESTINATION "${PENTAD_INSTALL_ARTDIR}/samples")
install(FILES docs/SYSOP.md docs/title.png docs/board.png LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES docs/pentad.6 DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
