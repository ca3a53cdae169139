# After `cmake --install` into a prefix that the shell, man, bash-completion
# and pkg-config do not search by themselves, the lines that make them do,
# with the prefix filled in. Included last by the top CMakeLists.txt, so the
# note follows every file installed.
include(GNUInstallDirs)
configure_file(${CMAKE_CURRENT_LIST_DIR}/install-note.cmake.in install-note.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/install-note.cmake)
