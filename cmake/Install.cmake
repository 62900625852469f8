# What cmake --install puts under its prefix: the program, the two art
# files it shows and the sysop's guide. By default the usual tree
# (bin/pentad, share/pentad/*.ans, share/doc/pentad/SYSOP.md); a door folder
# with everything side by side comes from
#   -DCMAKE_INSTALL_BINDIR=. -DPENTAD_INSTALL_ARTDIR=. -DCMAKE_INSTALL_DOCDIR=.
# The door reads its art from its working directory, so a packaged tree has
# the sysop copy or link the art into the door's folder.
include(GNUInstallDirs)
set(PENTAD_INSTALL_ARTDIR "${CMAKE_INSTALL_DATADIR}/pentad" CACHE STRING
    "Where cmake --install puts menu.ans and pentad.ans, under the prefix")
install(TARGETS pentad RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES art/menu.ans art/pentad.ans DESTINATION "${PENTAD_INSTALL_ARTDIR}")
install(FILES docs/SYSOP.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
