"""The exceptions, one for each of libvff's error codes."""

from __future__ import annotations

import ctypes
import os
import sys


class Error(Exception):
    """Anything libvff refuses; ``code`` is its C error code (a ``vff_error``)."""

    code = 0


class SystemRefusedError(Error, OSError):
    """The system refused an open, a read or a write (``VFF_ERROR_SYSTEM``).

    Also an ``OSError``: ``errno``, ``strerror`` and ``filename`` are set,
    and it is the ``OSError`` subclass that the error number maps to
    (``FileNotFoundError``, ``PermissionError``, ``IsADirectoryError``...).
    """

    code = 1


class InputError(Error):
    """A read of a file object or bytes given to ``vff.open`` failed (``VFF_ERROR_INPUT``)."""

    code = 2


class NotFolderError(Error):
    """The input does not begin with the folder magic (``VFF_ERROR_NOT_FOLDER``)."""

    code = 3


class TruncatedError(Error):
    """The directory runs past the end of the input (``VFF_ERROR_TRUNCATED``)."""

    code = 4


class NotFoundError(Error, KeyError):
    """No member has that name (``VFF_ERROR_NOT_FOUND``); a ``KeyError`` too, as in ``zipfile``."""

    code = 5

    def __str__(self) -> str:
        return Exception.__str__(self)


class OffsetBoundError(Error):
    """A member byte lies outside offsets 0 to 2,147,483,646 (``VFF_ERROR_OFFSET_BOUND``)."""

    code = 6


class ArgumentError(Error, ValueError):
    """An argument is out of range (``VFF_ERROR_ARGUMENT``)."""

    code = 7


class NoMemoryError(Error, MemoryError):
    """Memory ran out (``VFF_ERROR_NO_MEMORY``)."""

    code = 8


class RefusedError(Error):
    """The writer's plan was refused and nothing was changed (``VFF_ERROR_REFUSED``).

    ``reasons`` holds the planner's text, one line for each reason.
    """

    code = 9

    def __init__(self, message: str, reasons: list[str]) -> None:
        super().__init__(message)
        self.reasons = reasons


_SYSTEM_CLASSES: dict[type[OSError], type[SystemRefusedError]] = {}


def _system_class(number: int) -> type[SystemRefusedError]:
    """SystemRefusedError joined with the OSError subclass that Python gives
    the error number (FileNotFoundError for ENOENT...), made once for each."""
    base = type(OSError(number, ""))
    if base is OSError:
        return SystemRefusedError
    if base not in _SYSTEM_CLASSES:
        _SYSTEM_CLASSES[base] = type(base.__name__.replace("Error", "") + "RefusedError", (SystemRefusedError, base),
                                     {"__module__": __name__, "__doc__": f"A SystemRefusedError that is a {base.__name__}."})
    return _SYSTEM_CLASSES[base]


_BY_CODE: dict[int, type[Error]] = {
    cls.code: cls
    for cls in (InputError, NotFolderError, TruncatedError, NotFoundError, OffsetBoundError, ArgumentError,
                NoMemoryError)
}


def system_error_of(error: OSError, filename: str | os.PathLike[str] | None = None) -> SystemRefusedError:
    """An OSError raised by Python's own calls, as this package raises it,
    about ``filename`` where given."""
    number = error.errno or 0
    cls = _system_class(number) if number else SystemRefusedError
    return cls(number, error.strerror or str(error), error.filename if filename is None else filename)


def error_for(code: int, text: str, system_error: int = 0, filename: str | os.PathLike[str] | None = None,
              refusal: str = "") -> Error:
    """The exception for a libvff error code; ``text`` is ``vff_strerror``'s."""
    if code == SystemRefusedError.code:
        if sys.platform == "win32":
            # Windows' own error, which OSError maps to errno.
            error = SystemRefusedError(None, ctypes.FormatError(system_error), filename, system_error)
            error = _system_class(error.errno)(error.errno, error.strerror, filename, system_error)
        else:
            cls = _system_class(system_error) if system_error else SystemRefusedError
            error = cls(system_error, os.strerror(system_error) if system_error else text, filename)
        if refusal:
            error.strerror = refusal
        return error
    if code == RefusedError.code:
        reasons = refusal.splitlines()
        return RefusedError("; ".join(reasons) or text, reasons)
    cls = _BY_CODE.get(code, Error)
    message = f"{os.fspath(filename)}: {text}" if filename is not None and cls is not NotFoundError else text
    return cls(message)
