# Installs vff.pc (run by `cmake --install`, with VFF_PC, VFF_PC_STAGED and
# VFF_PC_DIR set). Under /usr the prefix is written as it is, so that
# pkg-config recognises the system's own directories and prints no -I or -L
# for them; elsewhere it is found from the file's own place, so that the tree
# can be moved. Under /usr the dynamic loader finds the library by itself;
# under any other prefix (/usr/local included, where it would wait for
# ldconfig) Libs also records the library's directory in the program built
# with it, so that the program starts without LD_LIBRARY_PATH.
file(READ ${VFF_PC} pc)
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
  string(REGEX REPLACE "^prefix=[^\n]*" "prefix=/usr" pc "${pc}")
endif()
if(NOT CMAKE_INSTALL_PREFIX MATCHES "^/(usr/?)?$")
  string(REPLACE "Libs: -L\${libdir} " "Libs: -L\${libdir} -Wl,-rpath,\${libdir} " pc "${pc}")
endif()
file(WRITE ${VFF_PC_STAGED}/vff.pc "${pc}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${VFF_PC_DIR}" TYPE FILE FILES ${VFF_PC_STAGED}/vff.pc)
