# A manual page as installed: its title line carries the project's version,
# whatever version the page's source was last written for, so that every page
# says the version of the programs it comes with.
function(folder_tools_manual page component)
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.1)
  set(built ${PROJECT_BINARY_DIR}/man/${page}.1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "^(\\.TH [^\n]* \"${page}) [0-9][0-9.]*\"" "\\1 ${PROJECT_VERSION}\"" text "${text}")
  file(WRITE ${built}.new "${text}")
  file(COPY_FILE ${built}.new ${built} ONLY_IF_DIFFERENT)
  file(REMOVE ${built}.new)
  install(FILES ${built} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
