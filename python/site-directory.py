"""site-directory.py PREFIX: where this Python finds packages installed under
PREFIX, as an absolute directory, and on a second line "searched" or "not
searched": whether this Python looks there without PYTHONPATH."""

import os
import site
import sys
import sysconfig


def directory(prefix: str) -> str:
    schemes = sysconfig.get_scheme_names()
    same = lambda a, b: os.path.normpath(a) == os.path.normpath(b)  # noqa: E731
    if site.ENABLE_USER_SITE and site.USER_BASE and same(prefix, site.USER_BASE):
        return site.getusersitepackages()
    # Debian's own prefixes have their dist-packages, which its Python reads.
    if same(prefix, "/usr") and "deb_system" in schemes:
        return sysconfig.get_path("purelib", "deb_system", {"base": "/usr", "platbase": "/usr"})
    if same(prefix, "/usr/local") and "posix_local" in schemes:
        return sysconfig.get_path("purelib", "posix_local", {"base": "/usr", "platbase": "/usr"})
    scheme = "nt" if os.name == "nt" else "posix_prefix"
    return sysconfig.get_path("purelib", scheme, {"base": prefix, "platbase": prefix})


def searched(path: str) -> bool:
    # A site directory is searched once it exists, which it may not yet.
    places = set(sys.path) | set(site.getsitepackages())
    if site.ENABLE_USER_SITE:
        places.add(site.getusersitepackages())
    return any(place and os.path.normpath(place) == os.path.normpath(path) for place in places)


path = directory(sys.argv[1])
print(path.replace(os.sep, "/"))
print("searched" if searched(path) else "not searched")
