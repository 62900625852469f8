# What cmake --install puts under its prefix. By default the usual tree:
#   bin/pentad                                the program
#   share/pentad/menu.ans, pentad.ans         the art it shows
#   share/pentad/samples/                     one dropfile of each kind
#   share/doc/pentad/SYSOP.md, its two pictures (title.png, board.png), LICENSE, NEWS
#   share/man/man6/pentad.6                   the manual page
# A door folder with everything side by side comes from
#   -DCMAKE_INSTALL_BINDIR=. -DPENTAD_INSTALL_ARTDIR=. -DCMAKE_INSTALL_DOCDIR=. -DCMAKE_INSTALL_MANDIR=.
# (the manual page then lands in man6/). A distribution that keeps games
# apart asks for its games paths with -DPENTAD_GAMES_PATHS=ON:
#   games/pentad                              the program
#   share/games/pentad/                       the art and samples/
# the guide and the manual page where they are otherwise. The door reads its
# art from its working directory, so from a packaged tree the sysop links
# the art into a door folder of its own (the guide's section "Installed
# from a package").
include(GNUInstallDirs)
option(PENTAD_GAMES_PATHS
       "Install the program in games/ and the art and samples in share/games/pentad, as distributions keep games" OFF)
set(PENTAD_INSTALL_ARTDIR "${CMAKE_INSTALL_DATADIR}/pentad" CACHE STRING
    "Where cmake --install puts menu.ans, pentad.ans and samples/, under the prefix")
# The games paths win over CMAKE_INSTALL_BINDIR and PENTAD_INSTALL_ARTDIR,
# whatever the cache holds from an earlier configuration.
if(PENTAD_GAMES_PATHS)
  set(pentad_bindir games)
  set(pentad_artdir "${CMAKE_INSTALL_DATADIR}/games/pentad")
else()
  set(pentad_bindir "${CMAKE_INSTALL_BINDIR}")
  set(pentad_artdir "${PENTAD_INSTALL_ARTDIR}")
endif()
install(TARGETS pentad RUNTIME DESTINATION "${pentad_bindir}")
install(FILES art/menu.ans art/pentad.ans DESTINATION "${pentad_artdir}")
install(FILES samples/DOOR.SYS samples/DOOR32.SYS samples/DORINFO1.DEF DESTINATION "${pentad_artdir}/samples")
install(FILES docs/SYSOP.md docs/title.png docs/board.png LICENSE NEWS DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES docs/pentad.6 DESTINATION "${CMAKE_INSTALL_MANDIR}/man6")
