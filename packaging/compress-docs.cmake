# Run by CPack on the staged tree before it is packed: Debian ships manual
# pages and changelogs compressed, with no time stamp in the gzip header.
# Each package's tree stands in a directory of its own.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/*/share/man/man1/*.1"
                        "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/*/share/doc/*/changelog")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9n "${page}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
