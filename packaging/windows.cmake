# The Windows build packs one ZIP for people who do not cross-compile:
# kelpo.exe, vff.exe, vff.dll with its import library and header, the manual
# pages as HTML, the licence and a short text on what it holds. Included by the top CMakeLists.txt after the
# Debian settings, which it replaces.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME tarnvolde-tools-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGING_INSTALL_PREFIX "")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/windows-prune.cmake)
set(CPACK_POST_BUILD_SCRIPTS "")

# Windows has no man: the pages as mandoc's HTML.
find_program(MANDOC mandoc REQUIRED)
set(windows_pages)
foreach(page kelpo vff)
  set(html ${PROJECT_BINARY_DIR}/doc/${page}.html)
  add_custom_command(OUTPUT ${html}
    COMMAND ${CMAKE_COMMAND} -DMANDOC=${MANDOC} -DPAGE=${PROJECT_BINARY_DIR}/man/${page}.1 -DHTML=${html}
            -P ${CMAKE_CURRENT_LIST_DIR}/man-to-html.cmake
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1 ${CMAKE_CURRENT_LIST_DIR}/man-to-html.cmake)
  list(APPEND windows_pages ${html})
endforeach()
add_custom_target(manual_html ALL DEPENDS ${windows_pages})
install(FILES ${windows_pages} DESTINATION doc)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
# What the ZIP holds and how to start, for someone who has only unpacked it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows-readme.txt.in ${PROJECT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION .)
