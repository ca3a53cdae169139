# Run by CPack on the staged tree of the Windows ZIP before it is packed: the
# manual pages in roff, the bash completion and the Debian packages' copies
# of the copyright serve nobody there (doc/ has the pages as HTML, and
# LICENSE.txt the licence).
file(REMOVE_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/share")
