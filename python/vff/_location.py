"""Where libvff lies relative to this package: written anew by the build
and by the installation; empty in the source tree."""

LIBRARY_DIRECTORIES: list[str] = []
