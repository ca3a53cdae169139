# The Debian packages, split as Debian splits a library: kelpo and vff each
# with its program, libvff1 with the shared library alone, libvff-dev with what
# building against it takes (the header, the static library, the pkg-config
# and CMake files), python3-vff with the Python package over libvff1, and
# vffmount alone, as it needs FUSE. Included by the top CMakeLists.txt before
# CPack.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs vff library development python mount)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

# Each package's description has its own first line, so CPack may not put
# the programs' summary before the others'.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME kelpo)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS vff)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

set(CPACK_DEBIAN_VFF_PACKAGE_NAME vff)
# vff loads libcrypto for --hash alone, so no link names it for shlibdeps.
set(CPACK_DEBIAN_VFF_PACKAGE_RECOMMENDS libssl3)
set(CPACK_DEBIAN_VFF_PACKAGE_SUGGESTS "kelpo, vffmount")
set(CPACK_DEBIAN_VFF_DESCRIPTION "list, test, extract, edit and compare the data folders of the Tarnvolde game
vff is the everyday tool for Tarnvolde folder files (a header, a directory
of 32-byte entries and the members' bytes), with the options of the
archivers people know: -l lists, -t tests, -d DIR extracts, -p pipes;
-u, -c, -r, --delete, --rename and --compact change or build folder files,
whole or not at all; --compare tells what one changed against another.
.
kelpo, in its own package, is the game's DOS extractor as it was.")

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libvff1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION "read and write the data folders of the Tarnvolde game (library)
libvff reads the members of a Tarnvolde folder file (a header, a directory
of 32-byte entries and the members' bytes) through a small C interface,
from a file or from any input a program can read at an offset: the same
bytes that kelpo writes, in memory. It writes folder files too, whole or
not at all, with the writer of vff's own writing modes.
.
This package holds the shared library.")
# The shlibs file makes programs linked against libvff depend on it; the
# trigger has ldconfig see the library. CPack also calls ldconfig from
# maintainer scripts, which Debian replaced by the trigger: they are taken out
# of the package once it is built.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/triggers)
list(APPEND CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/without-ldconfig-scripts.cmake)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvff-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS library)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "read and write the data folders of the Tarnvolde game (development files)
libvff reads the members of a Tarnvolde folder file (a header, a directory
of 32-byte entries and the members' bytes) through a small C interface,
from a file or from any input a program can read at an offset: the same
bytes that kelpo writes, in memory. It writes folder files too, whole or
not at all, with the writer of vff's own writing modes.
.
This package holds the header, the static library, and the files that
pkg-config and CMake's find_package(vff) read.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vff)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_PYTHON_DEPENDS library)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11)")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "read and write the data folders of the Tarnvolde game (Python 3)
The Python package vff reads and writes Tarnvolde folder files (a header, a
directory of 32-byte entries and the members' bytes) in the manner of the
standard library's zipfile and tarfile: vff.open() lists and reads members,
Folder.edit() and vff.create() write folder files whole or not at all.
.
It is pure Python over libvff1, through ctypes.")
# Byte-compiled when installed and cleaned before it is removed, as Debian's
# Python packages are, so that no __pycache__ outlives the package.
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/python/postinst ${CMAKE_CURRENT_LIST_DIR}/python/prerm)

set(CPACK_DEBIAN_MOUNT_PACKAGE_NAME vffmount)
# fusermount3, to mount as a user and to unmount.
set(CPACK_DEBIAN_MOUNT_PACKAGE_DEPENDS fuse3)
set(CPACK_DEBIAN_MOUNT_DESCRIPTION "show the data folders of the Tarnvolde game as directories
vffmount mounts a Tarnvolde folder file (a header, a directory of 32-byte
entries and the members' bytes) as a read-only directory through FUSE: one
file for each member, under the name and with the bytes that extraction
writes, for any program to read without unpacking.")
